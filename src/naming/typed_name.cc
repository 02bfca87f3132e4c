// Typed local names.
#include "naming/typed_name.h"

#include <string>
#include <utility>

#include "naming/content_type.h"

namespace veska::naming {

void type_local_name(MappedUrl& mapped, std::string_view type) {
  if (type.empty() || mapped.last_component < 1) return;
  if (!is_html_type(type) && mapped.index_below_name) {
    mapped.component_table[static_cast<std::size_t>(mapped.last_component)]
        .clear();
    --mapped.last_component;
    mapped.index_below_name = false;
  }
  std::string& last =
      mapped.component_table[static_cast<std::size_t>(mapped.last_component)];
  if (last.empty() || last == "..") return;
  const std::size_t dot = last.find('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view()
                               : std::string_view(last).substr(dot + 1);
  const std::string_view implied = type_of_extension(extension);
  if (implied == type) return;
  const std::string_view wanted = local_extension(type);
  // A type of no extension of its own keeps the name (an "image/x-foo" at
  // A.JPG still shows as the picture it is), all but the "INDEX.HTM" the
  // naming rules gave a folder, which would open as a page.
  if (wanted.empty() && last != "INDEX.HTM") return;
  std::string name = last.substr(0, dot);
  if (name.empty()) name.push_back('_');  // ".CSS" would be a name of no base
  if (!wanted.empty()) {
    name += '.';
    name.append(wanted);
  }
  last = std::move(name);
}

}  // namespace veska::naming
