// The two pictures of the bookmark page, cup.gif and pot.gif, as bytes.
#ifndef VESKA_BOOKMARK_IMAGES_H_
#define VESKA_BOOKMARK_IMAGES_H_

#include <array>
#include <span>
#include <string_view>

namespace veska::bookmark {

struct BookmarkImage {
  std::string_view name;  // the file name the page refers to
  std::span<const unsigned char> bytes;
};

// cup.gif and pot.gif, drawn by scripts/draw_bookmark_images.py.
extern const std::array<BookmarkImage, 2> bookmark_images;

}  // namespace veska::bookmark
#endif  // VESKA_BOOKMARK_IMAGES_H_
