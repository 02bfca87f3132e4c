// The bookmark page writer: the contents of the hosts, a section of links
// for each host, and the rewrite of the hostlist file beside it.
#include "bookmark/bookmark_page.h"

#include <cerrno>

#include "bookmark/images.h"
#include "naming/url_path.h"
#include "platform/dos_text.h"
#include "platform/fs.h"

namespace veska::bookmark {
namespace {

// Hosts, link targets and link texts come from the cache index and from a
// file the user may edit; none may open a tag or end an attribute.
void append_html_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// The name that a host's contents link and its section anchor share: both
// sides are escaped alike, so "#" + name reaches the anchor in a browser.
std::string anchor_name(std::string_view host) {
  std::string url;
  naming::append_url_escaped(url, host, naming::UrlPart::kFragment);
  std::string html;
  append_html_escaped(html, url);
  return html;
}

// What the page shows of an entry: it needs a "+" followed by a host. A
// blank line or a line without "+" (hand-edited) names no page below a
// host; it stays in the hostlist file but gets no link.
bool is_listed(std::string_view entry) { return !entry_host(entry).empty(); }

// The entry after its first "+", less a final newline. A hand-edited last
// line without a newline keeps its last character, so its link still works.
std::string_view link_path(std::string_view entry) {
  std::string_view path = entry_key(entry);
  if (path.empty() || path.front() != '+') return {};
  path.remove_prefix(1);
  if (!path.empty() && path.back() == '\n') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string link_target(std::string_view entry,
                        std::string_view file_url_prefix) {
  std::size_t plus = entry.find('+');
  if (plus == std::string_view::npos) return std::string(entry);
  // A plain entry links below the current LOGDIR. The prefix and the path
  // are joined here rather than by turning the first "+" of the joined
  // text into "/", which would land inside a LOGDIR holding a "+".
  std::string target(plus == 0 ? file_url_prefix : entry.substr(0, plus));
  target += '/';
  target += link_path(entry);
  return target;
}

std::string bookmark_page(const Hostlist& hostlist, const BookmarkStyle& style,
                          std::string_view file_url_prefix) {
  std::string page = "<HTML><TITLE>Bookmark for VESKA</TITLE>";
  page += "<BODY BGCOLOR=";
  page += style.bg_col;
  page += " TEXT=";
  page += style.text_col;
  page += " LINK=";
  page += style.link_col;
  page += " VLINK=";
  page += style.vlink_col;
  page += " ALINK=";
  page += style.alink_col;
  page += ">\n<H3>\n<CENTER>\n";
  page += "<IMG SRC=\"cup.gif\"><IMG SRC=\"pot.gif\">\n";
  page += "<H1>Veska for Netscape</H1>\n<H2>Contents<BR><BR>\n";

  // Only the previous host is compared, so a host whose entries do not
  // stand together (a file sorted by hand) gets a line at each run.
  std::string_view previous;
  for (std::size_t i = 0; i < hostlist.count(); ++i) {
    std::string_view entry = hostlist.entry(i);
    if (!is_listed(entry)) continue;
    std::string_view host = entry_host(entry);
    if (host != previous) {
      page += "<A HREF=\"#";
      page += anchor_name(host);
      page += "\">";
      append_html_escaped(page, host);
      page += "</A><BR>\n";
    }
    previous = host;
  }

  page += "<BR>";
  page += kCreditText;
  page += "\n</CENTER>\n</H2>\n";

  previous = {};
  std::string target;
  for (std::size_t i = 0; i < hostlist.count(); ++i) {
    std::string_view entry = hostlist.entry(i);
    if (!is_listed(entry)) continue;
    std::string_view host = entry_host(entry);
    if (host != previous) {
      page += "<H2><HR><A NAME=\"";
      page += anchor_name(host);
      page += "\"><IMG SRC=\"cup.gif\"> ";
      append_html_escaped(page, host);
      page += "</A><BR></H2>\n";
    }
    // The URL escapes first, then the HTML ones over the whole target.
    target.clear();
    naming::append_url_escaped(target, link_target(entry, file_url_prefix));
    page += "<A HREF=\"";
    append_html_escaped(page, target);
    page += "\">";
    append_html_escaped(page, link_path(entry));
    page += "</A><BR>\n";
    previous = host;
  }

  page += "</BODY>\n";
  page += "</HTML>\n";
  return page;
}

namespace {

// Puts the two pictures beside the page unless a file of that name is
// there already (the user may have put pictures of his own). Anything at
// that name, a link included, counts as there: it is never followed.
Status put_images(const std::string& bm_dir) {
  std::size_t slash = bm_dir.rfind('/');
  std::string folder =
      slash == std::string::npos ? std::string() : bm_dir.substr(0, slash + 1);
  for (const BookmarkImage& image : bookmark_images) {
    // Written where no name shows it and named only when whole: a picture
    // cut short would never be replaced, since only a missing one is put.
    platform::ReplacementFile file;
    if (!file.open(folder + std::string(image.name),
                   platform::ReplacementFile::Links::kReplace,
                   platform::ReplacementFile::Placement::kNewOnly)) {
      if (errno == EEXIST) continue;
      return Status::fatal(FatalCode::kWrite, errno);
    }
    if (!file.file().write_all(image.bytes.data(), image.bytes.size())) {
      return Status::fatal(FatalCode::kWrite, errno);
    }
    if (!file.commit(/*sync=*/false) && errno != EEXIST) {
      return Status::fatal(FatalCode::kWrite, errno);
    }
  }
  return Status::done();
}

}  // namespace

// Neither BMLIST nor the page is rewritten in place: each goes to a
// replacement that takes its place only once written. The list is put in
// place last, after the page and the pictures, so a page that cannot be
// written or a full disk costs no entry of the old list.
Status write_bookmark(Hostlist& hostlist, const BookmarkStyle& style,
                      std::string_view file_url_prefix) {
  if (!hostlist.begin_rewrite(style.bm_list)) {
    return Status::fatal(FatalCode::kWrite, errno);
  }
  platform::TextWriter page;
  if (!page.open_replacing(style.bm_dir)) {
    int error_number = errno;
    hostlist.abandon_rewrite();
    return Status::fatal(FatalCode::kWrite, error_number);
  }
  page.write(bookmark_page(hostlist, style, file_url_prefix));
  if (!page.close(/*sync=*/true)) {
    int error_number = page.error_number();
    hostlist.abandon_rewrite();
    return Status::fatal(FatalCode::kWrite, error_number);
  }
  Status images = put_images(style.bm_dir);
  if (!images.ok()) {
    hostlist.abandon_rewrite();
    return images;
  }
  return hostlist.finish_rewrite();
}

}  // namespace veska::bookmark
