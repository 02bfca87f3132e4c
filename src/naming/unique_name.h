// Distinct 8.3 names in one folder, made the way DOS makes them.
#ifndef VESKA_NAMING_UNIQUE_NAME_H_
#define VESKA_NAMING_UNIQUE_NAME_H_

#include <functional>
#include <string>
#include <string_view>

namespace veska::naming {

// `name` (an 8.3 name) when `taken` says it is free; otherwise the first
// free one of BASE~1.EXT, BASE~2.EXT, ... with the base shortened so that
// base and number stay within eight characters (JAMRAMES.HTM gives
// JAMRAM~1.HTM, then JAMRAM~2.HTM, and JAMRA~10.HTM after ~9). The result
// depends only on `name` and the answers of `taken`.
std::string unique_dos_name(std::string_view name,
                            const std::function<bool(std::string_view)>& taken);

}  // namespace veska::naming
#endif  // VESKA_NAMING_UNIQUE_NAME_H_
