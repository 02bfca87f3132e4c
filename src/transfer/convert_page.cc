// The page converter: one pass over the page, moving runs of bytes that can
// start no pattern and feeding the matcher only where something can start.
#include "transfer/convert_page.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "naming/map_url.h"
#include "naming/url_path.h"
#include "platform/byte_scan.h"
#include "transfer/copy_file.h"
#include "transfer/match.h"
#include "transfer/pattern_table.h"

namespace veska::transfer {
namespace {

using platform::kEndOfInput;

constexpr int kBaseTag = 3;
static_assert(tag_patterns[kBaseTag] == "<BASE ");

// The fast path skips to the next "<" outside a tag with memchr, which holds
// only while every tag pattern begins with it.
constexpr bool tag_patterns_begin_with_lt() {
  for (std::string_view pattern : tag_patterns) {
    if (!pattern.empty() && pattern[0] != '<') return false;
  }
  return true;
}
static_assert(tag_patterns_begin_with_lt());

// Inside a tag, with no partial match under way, only these bytes can change
// anything: the first letter of an attribute pattern in either case, and the
// ">" that ends the tag.
constexpr std::array<bool, 256> make_tag_stops() {
  std::array<bool, 256> stops{};
  for (std::string_view pattern : attribute_patterns) {
    if (pattern.empty()) break;
    auto first = static_cast<unsigned char>(pattern[0]);
    stops[first] = true;
    if (first >= 'A' && first <= 'Z') stops[first + 0x20u] = true;
  }
  stops['>'] = true;
  return stops;
}
constexpr std::array<bool, 256> kTagStops = make_tag_stops();

const unsigned char* bytes(std::string_view run) {
  return reinterpret_cast<const unsigned char*>(run.data());
}

using naming::append_url_escaped;

class PageConverter {
 public:
  PageConverter(platform::TextReader& in, platform::TextWriter& out,
                const PageContext& ctx)
      : in_(in), out_(out), ctx_(ctx) {
    // The same for every link of the page: escaped once.
    append_url_escaped(escaped_prefix_, ctx.file_url_prefix);
    escaped_root_ = escaped_prefix_ + "/";
    append_url_escaped(escaped_root_, ctx.page_host);
    const std::string_view last =
        ctx.page_host.empty() ? std::string_view("/") : ctx.page_host;
    root_is_scheme_ = last.back() == ':';
  }

  Status run();

 private:
  // Reads one attribute value after its name and fills link_text_; false
  // when the input ended first (the value collected is not written).
  bool rewrite_attribute();
  // Turns value_ into link_text_.
  void build_link_text();
  LocalLink local_link(int first_slot, bool from_root) const;
  // The status at the end of the input. A read error also ends the input,
  // but must not pass for the end of the page: it is a read error.
  Status finish(bool inside_tag) const;

  platform::TextReader& in_;
  platform::TextWriter& out_;
  const PageContext& ctx_;
  const PatternTable& tags_ = tag_table();
  const PatternTable& attributes_ = attribute_table();
  // Held whole, however long: a value or a link text over 255 characters
  // is neither cut nor overrun.
  std::string value_;
  std::string link_text_;
  bool value_ended_tag_ = false;
  naming::MappedUrl mapped_;
  std::string escaped_prefix_;  // file_url_prefix as a URL path
  std::string escaped_root_;    // the same + "/" + page_host
  bool root_is_scheme_ = false;
  // The tag being read is a BASE tag.
  bool in_base_tag_ = false;
  // Set by the first rewritten BASE: relative links resolve against the
  // folder of `base_` from then on, no longer against the page's own.
  bool base_seen_ = false;
  LocalLink base_;
};

Status PageConverter::finish(bool inside_tag) const {
  if (out_.failed())
    return Status::fatal(FatalCode::kWrite, out_.error_number());
  if (in_.failed()) return Status::fatal(FatalCode::kRead, in_.error_number());
  return inside_tag ? Status::ended_inside_tag() : Status::done();
}

// Hot path. Each character is written exactly as read; outside a tag it
// steps the compiled table of the tag list, inside one that of the attribute
// list. While no partial match is under way, a byte that begins no pattern
// (and is no ">" inside a tag) leaves the state at 0, so such runs are
// skipped with memchr or the stop table and written in one piece.
Status PageConverter::run() {
  bool inside = false;
  // The matcher's state, stepped through the compiled tables of the two
  // lists; 0 is no partial match. Local to one page, so a partial match at
  // the end of one page cannot change how the next one is read, and kept in
  // a register: it is stepped for every byte that can start a pattern. The
  // lists change only while it is 0, so one state serves both, as the
  // matcher's buffer would.
  std::uint8_t state = 0;
  while (true) {
    // Once a write has failed nothing more can be stored: stop early.
    if (out_.failed()) {
      return Status::fatal(FatalCode::kWrite, out_.error_number());
    }
    std::string_view run = in_.peek();
    if (run.empty()) return finish(inside);
    const unsigned char* data = bytes(run);
    const std::size_t size = run.size();
    std::size_t i = 0;
    bool attribute = false;
    while (i < size) {
      if (state == 0) {
        if (inside) {
          while (i < size && !kTagStops[data[i]]) ++i;
        } else {
          const void* lt = std::memchr(data + i, '<', size - i);
          i = lt != nullptr ? static_cast<std::size_t>(
                                  static_cast<const unsigned char*>(lt) - data)
                            : size;
        }
        if (i == size) break;
      }
      const unsigned char c = data[i++];
      if (!inside) {
        const int tag = tags_.step(state, c);
        if (tag != no_match) {
          inside = true;
          in_base_tag_ = tag == kBaseTag;
        }
      } else if (attributes_.step(state, c) != no_match) {
        attribute = true;
        break;
      } else if (c == '>') {
        inside = false;
      }
    }
    out_.write(run.substr(0, i));
    in_.consume(i);
    if (!attribute) continue;
    if (!rewrite_attribute()) return finish(/*inside_tag=*/true);
    out_.put('"');
    out_.write(link_text_);
    out_.put('"');
    if (value_ended_tag_) {
      out_.put('>');
      inside = false;
    }
  }
}

bool PageConverter::rewrite_attribute() {
  // Everything up to the first "=" is copied, past the end of the tag if
  // need be.
  while (true) {
    std::string_view run = in_.peek();
    if (run.empty()) return false;
    const void* eq = std::memchr(run.data(), '=', run.size());
    if (eq == nullptr) {
      out_.write(run);
      in_.consume(run.size());
      continue;
    }
    std::size_t through =
        static_cast<std::size_t>(static_cast<const char*>(eq) - run.data()) + 1;
    out_.write(run.substr(0, through));
    in_.consume(through);
    break;
  }
  // Only spaces are skipped; a tab or a line end begins the value.
  int c = in_.get();
  while (c == ' ') {
    out_.put(' ');
    c = in_.get();
  }
  if (c == '"') c = in_.get();  // one opening quote is dropped
  if (c == kEndOfInput) return false;

  // Quoted or not, the value ends at the first double quote or ">".
  value_ended_tag_ = false;
  value_.clear();
  if (c == '>') {
    value_ended_tag_ = true;
  } else if (c != '"') {
    value_.push_back(static_cast<char>(c));
    while (true) {
      std::string_view run = in_.peek();
      if (run.empty()) return false;
      const unsigned char* data = bytes(run);
      const auto end = static_cast<std::size_t>(
          platform::find_any<'"', '>'>(data, data + run.size()) - data);
      value_.append(run.substr(0, end));
      if (end == run.size()) {
        in_.consume(end);
        continue;
      }
      value_ended_tag_ = data[end] == '>';
      in_.consume(end + 1);
      break;
    }
  }
  build_link_text();
  return true;
}

void PageConverter::build_link_text() {
  // A "#" link and an empty value are written back as they are; so is a
  // value in which map_url finds no component at all ("\"), and a link of
  // a scheme that names no host (mailto:, news:, javascript:).
  if (value_.empty() || value_[0] == '#' ||
      naming::is_hostless_scheme(value_)) {
    link_text_ = value_;
    return;
  }
  naming::map_url(value_, ctx_.sep_pos, ctx_.dir_link, mapped_);
  if (mapped_.last_component < 0) {
    link_text_ = value_;
    return;
  }
  const std::string& first = mapped_.component_table[0];
  int first_local = 0;  // the first slot that names a local folder or file
  // An empty slot 0 is a link from the root of the page's own host; slot 0
  // then stands for file_url_prefix + "/" + page_host, and the scheme test
  // applies to that text.
  const bool root = first.empty();
  const bool scheme = root ? root_is_scheme_ : first.back() == ':';
  bool from_root = root;
  if (scheme) {  // a scheme that names a host
    if (ctx_.link_chg == 0) {
      link_text_ = value_;
      return;
    }
    first_local = 1;
    from_root = true;
  }
  link_text_.clear();
  const bool climb = !from_root && ctx_.page_below_url && !base_seen_;
  if (climb) link_text_.append("../");
  if (scheme) {
    link_text_.append(escaped_prefix_);
  } else if (root) {
    link_text_.append(escaped_root_);
  }
  // The names go in as they are and are escaped in one pass after.
  const std::size_t names = link_text_.size();
  if (!scheme && !root) link_text_.append(first);
  for (int k = 1; k <= mapped_.last_component; ++k) {
    link_text_.push_back('/');
    link_text_.append(mapped_.component_table[static_cast<std::size_t>(k)]);
  }
  naming::escape_url_tail(link_text_, names);
  link_text_.append(mapped_.fragment);  // a fragment is no part of the path
  if (!ctx_.rewritten_links && !in_base_tag_) return;

  LocalLink link = local_link(first_local, from_root);
  if (climb) link.path.insert(0, "../");
  if (!link.from_root && base_seen_) {
    link.path.insert(0, base_.path + "/");
    link.from_root = base_.from_root;
  }
  if (in_base_tag_ && !base_seen_) {
    base_seen_ = true;
    base_ = link;
    std::size_t slash = base_.path.rfind('/');
    base_.path.erase(slash == std::string::npos ? 0 : slash);
    if (base_.path.empty() && !base_.from_root) base_.path.push_back('.');
  }
  if (ctx_.rewritten_links) ctx_.rewritten_links(std::move(link));
}

LocalLink PageConverter::local_link(int first_slot, bool from_root) const {
  const auto& table = mapped_.component_table;
  LocalLink link;
  link.from_root = from_root;
  int k = first_slot;
  if (from_root && first_slot == 0) {  // slot 0 now holds the prefix
    link.path.assign(ctx_.page_host);
    k = 1;
  } else if (k <= mapped_.last_component) {
    link.path = table[static_cast<std::size_t>(k++)];
  }
  for (; k <= mapped_.last_component; ++k) {
    link.path.push_back('/');
    link.path.append(table[static_cast<std::size_t>(k)]);
  }
  return link;
}

}  // namespace

Status convert_stream(platform::TextReader& in, platform::TextWriter& out,
                      const PageContext& ctx) {
  return PageConverter(in, out, ctx).run();
}

namespace {

// Opens `source`, checks that it is no folder, and reads its first bytes
// into the reader's buffer: they decide what the file is, and are then
// converted or copied without being read again.
Status open_source(const std::string& source, platform::TextReader& reader,
                   platform::BinaryFile& in, std::uint64_t& size,
                   std::span<const unsigned char>& head, Output* output) {
  platform::FileInfo info;
  if (Status opened = open_input(source, in, info, output); !opened.ok()) {
    return opened;
  }
  size = static_cast<std::uint64_t>(info.size);
  // Up to the size the file has now: no read is spent on finding its end.
  // A size of 0 may hide bytes (a /proc file): they are looked at.
  const std::size_t want = size == 0 || size >= kSniffLength
                               ? kSniffLength
                               : static_cast<std::size_t>(size);
  std::span<unsigned char> buffer = reader.raw_buffer();
  std::size_t have = 0;
  while (have < want) {
    std::int64_t got = in.read(buffer.data() + have, want - have);
    if (got < 0) return Status::fatal(FatalCode::kRead, errno);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  head = buffer.first(have);
  return Status::done();
}

// Converts an open page, its first bytes in the reader's buffer, into
// `dest`, which is replaced only by a whole conversion (or one broken off
// inside a tag, which is kept as it always was).
Status convert_open_page(platform::TextReader& reader, platform::BinaryFile in,
                         std::size_t head_size, const std::string& dest,
                         const PageContext& ctx, Output* output) {
  reader.open(std::move(in), head_size);
  platform::TextWriter out;
  const auto placement =
      output != nullptr && output->beside
          ? platform::ReplacementFile::Placement::kBeside
          : platform::ReplacementFile::Placement::kInPlaceWhenNew;
  if (!out.open_replacing(dest, platform::ReplacementFile::Links::kReplace,
                          placement,
                          output != nullptr ? output->first_temporary : 0)) {
    return Status::fatal(FatalCode::kOpenFile, errno);
  }
  if (output != nullptr && output->has_own) out.replace_own(output->own);
  Status status = convert_stream(reader, out, ctx);
  if (ctx.cut_at_ctrl_z != nullptr) *ctx.cut_at_ctrl_z = reader.cut_at_ctrl_z();
  reader.close();
  if (status.is_fatal()) {
    out.abandon();
    return status;
  }
  // The last buffered characters reach the file only here: a failed close
  // is a failed write. Folders are synced at the end of the run. A deferred
  // file is put in place by its runner, which then tells whether it
  // replaced one.
  const bool deferred = output != nullptr && output->defer;
  const bool closed =
      deferred ? out.close_unplaced(output->pending, output->place_when_new)
               : out.close(/*sync=*/false);
  if (!closed) return commit_failure(out.error_number());
  if (deferred) {
    output->replaced = output->pending.renamed();
    output->placed_new = output->pending.placed_new();
    output->id = output->pending.id();
  } else if (output != nullptr) {
    output->replaced = out.renamed();
    output->placed_new = out.placed_new();
    output->id = out.id();
  }
  return status;
}

}  // namespace

Status convert_page(const std::string& source, const std::string& dest,
                    const PageContext& ctx) {
  return fatal_on_bad_alloc([&] {
    platform::TextReader reader;
    platform::BinaryFile in;
    std::uint64_t size = 0;
    std::span<const unsigned char> head;
    Status opened = open_source(source, reader, in, size, head, nullptr);
    if (!opened.ok()) return opened;
    return convert_open_page(reader, std::move(in), head.size(), dest, ctx,
                             nullptr);
  });
}

Status convert_or_copy(const std::string& source, const std::string& dest,
                       const PageContext& ctx, bool& converted,
                       Output* output) {
  converted = false;
  return fatal_on_bad_alloc([&] {
    platform::TextReader reader;
    platform::BinaryFile in;
    std::uint64_t size = 0;
    std::span<const unsigned char> head;
    Status opened = open_source(source, reader, in, size, head, output);
    if (!opened.ok()) return opened;
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()),
                                 head.size());
    if (holds_no_page(bytes))
      return copy_open_file(in, size, bytes, dest, output);
    converted = true;
    return convert_open_page(reader, std::move(in), head.size(), dest, ctx,
                             output);
  });
}

}  // namespace veska::transfer
