// Deterministic HTML for the benchmarks: link-dense pages of the mid-1990s
// web, built from a fixed seed so every run measures the same bytes.
#ifndef VESKA_BENCH_HTML_CORPUS_H_
#define VESKA_BENCH_HTML_CORPUS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veska::bench {

// A small, fixed pseudo-random sequence (xorshift64*): the corpus must not
// depend on the standard library's distributions, which differ by vendor.
class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // A number in [0, n).
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(next() % n);
  }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

enum class Density {
  kDense,    // a link or an image every 100 bytes or so
  kTypical,  // paragraphs of text with a link every few hundred bytes
  kNoTags,   // plain text: the converter's floor
};

namespace corpus_detail {

inline constexpr std::array<std::string_view, 24> kWords = {
    "the",     "server",  "page",   "index",   "network", "archive",
    "home",    "of",      "and",    "gallery", "report",  "weather",
    "news",    "science", "photos", "links",   "music",   "software",
    "release", "notes",   "manual", "library", "museum",  "project",
};

// Link values of every kind: relative, "../", from the root, with a scheme,
// fragments, directories, and the odd ones a real page holds.
inline constexpr std::array<std::string_view, 24> kTargets = {
    "intro.html",
    "docs/manual.html",
    "../index.html",
    "../../archive/1995/report.htm",
    "/products/list.html",
    "/",
    "http://www.example.com/docs/guide.html",
    "http://www.acme-widgets.com/",
    "http://news.daily-planet.org/sports/",
    "ftp://ftp.archive.net/pub/software/tool.zip",
    "#top",
    "#section3",
    "chapter2.html#figures",
    "people/",
    "gallery/summer",
    "./notes.html",
    "/cgi-bin/search.cgi?q=museum",
    "http://www.univ-west.edu/departments/computer-science/courses.html",
    "mailto:webmaster@example.com",
    "pictures/holiday/beach.html",
    "../people/smith/papers.html",
    "/~jones/home.html",
    "http://www.example.com/images/banner.gif",
    "weather/today.htm",
};

inline constexpr std::array<std::string_view, 12> kImages = {
    "logo.gif",
    "images/banner.gif",
    "../icons/new.gif",
    "/images/bullet.gif",
    "http://www.example.com/pics/photo.jpg",
    "pics/map.jpeg",
    "img/arrow_left.gif",
    "/icons/back.gif",
    "photos/1995/team.jpg",
    "button.png",
    "../../art/sunset.jpg",
    "spacer.gif",
};

inline void append_sentence(std::string& page, Sequence& seq) {
  std::size_t words = 6 + seq.below(10);
  for (std::size_t i = 0; i < words; ++i) {
    if (i != 0) page += ' ';
    page += seq.pick(kWords);
  }
  page += ". ";
}

// One link as a page writes it: the tag in either case, the value quoted,
// unquoted or single-quoted.
inline void append_link(std::string& page, Sequence& seq) {
  std::string_view target = seq.pick(kTargets);
  switch (seq.below(6)) {
    case 0:
      page += "<a href=\"";
      page += target;
      page += "\">";
      break;
    case 1:
      page += "<A HREF=";
      page += target;
      page += '>';
      break;
    case 2:
      page += "<A HREF = \"";
      page += target;
      page += "\" TARGET=\"_top\">";
      break;
    case 3:
      page += "<a name=\"n";
      page += seq.pick(kWords);
      page += "\" href='";
      page += target;
      page += "'>";
      break;
    default:
      page += "<A HREF=\"";
      page += target;
      page += "\">";
      break;
  }
  page += seq.pick(kWords);
  page += ' ';
  page += seq.pick(kWords);
  page += "</A>";
}

inline void append_image(std::string& page, Sequence& seq) {
  std::string_view image = seq.pick(kImages);
  if (seq.below(3) == 0) {
    page += "<img src=";
    page += image;
    page += " width=32 height=32>";
  } else {
    page += "<IMG SRC=\"";
    page += image;
    page += "\" ALT=\"";
    page += seq.pick(kWords);
    page += "\" WIDTH=\"120\" HEIGHT=\"90\" BORDER=0>";
  }
}

// Tags that hold links the converter leaves alone, and plain markup.
inline void append_other_markup(std::string& page, Sequence& seq) {
  switch (seq.below(5)) {
    case 0:
      page += "<TABLE BORDER=0 CELLPADDING=4 BACKGROUND=\"tile.gif\"><TR><TD>";
      break;
    case 1:
      page += "</TD><TD VALIGN=TOP>";
      break;
    case 2:
      page += "<FONT SIZE=+1 COLOR=\"#003366\"><B>";
      page += seq.pick(kWords);
      page += "</B></FONT>";
      break;
    case 3:
      page += "<AREA SHAPE=rect COORDS=\"0,0,50,50\" HREF=\"map1.html\">";
      break;
    default:
      page += "<BR>";
      break;
  }
}

inline void append_block(std::string& page, Sequence& seq, Density density,
                         std::string_view eol) {
  if (density == Density::kNoTags) {
    for (int i = 0; i < 3; ++i) append_sentence(page, seq);
    page += eol;
    return;
  }
  const std::size_t links = density == Density::kDense ? 6 : 1;
  const std::size_t sentences = density == Density::kDense ? 1 : 4;
  page += "<P>";
  for (std::size_t i = 0; i < sentences; ++i) append_sentence(page, seq);
  for (std::size_t i = 0; i < links; ++i) {
    switch (seq.below(4)) {
      case 0:
        append_image(page, seq);
        break;
      case 1:
        append_other_markup(page, seq);
        break;
      default:
        append_link(page, seq);
        break;
    }
    page += seq.below(3) == 0 ? eol : std::string_view(" ");
  }
  page += eol;
}

}  // namespace corpus_detail

// Whole pages, one after another, until `bytes` are reached: each opens with
// a BODY that has a background and ends with its closing tags, so the corpus
// never ends inside a tag. CR LF line ends, as a DOS cache holds them. The
// result has exactly `bytes` bytes (padded with text).
inline std::string make_html_corpus(std::size_t bytes, Density density,
                                    std::uint64_t seed = 1995) {
  using namespace corpus_detail;
  constexpr std::string_view kEol = "\r\n";
  Sequence seq(seed);
  std::string page;
  page.reserve(bytes + 4096);
  while (page.size() < bytes) {
    page += "<HTML>\r\n<HEAD><TITLE>";
    page += seq.pick(kWords);
    page += "</TITLE></HEAD>\r\n";
    if (density != Density::kNoTags) {
      page += "<BODY BACKGROUND=\"";
      page += seq.pick(kImages);
      page += "\" BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\">\r\n";
    }
    std::size_t blocks = 20 + seq.below(60);
    for (std::size_t i = 0; i < blocks && page.size() < bytes; ++i) {
      append_block(page, seq, density, kEol);
    }
    page += "</BODY>\r\n</HTML>\r\n";
  }
  // Cut back to the last whole page that fits, then pad with text.
  constexpr std::string_view kEnd = "</HTML>\r\n";
  std::size_t end = bytes >= kEnd.size() ? page.rfind(kEnd, bytes - kEnd.size())
                                         : std::string::npos;
  page.resize(end == std::string::npos ? 0 : end + kEnd.size());
  while (page.size() < bytes) page += "text ";
  page.resize(bytes);
  return page;
}

}  // namespace veska::bench
#endif  // VESKA_BENCH_HTML_CORPUS_H_
