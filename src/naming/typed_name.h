// The local name of an object in RESOLVE mode: the naming rules' name with
// the extension its content type needs, so that a browser opening the file
// from the disk reads it as the type the web server gave.
#ifndef VESKA_NAMING_TYPED_NAME_H_
#define VESKA_NAMING_TYPED_NAME_H_

#include <string_view>

#include "naming/map_url.h"

namespace veska::naming {

// Adjusts the last part of `mapped` (as map_url made it) for `type` (as
// normal_type gives it). An unknown type changes nothing. A type that is
// not HTML never lands in a folder's INDEX.HTM: the "INDEX.HTM" that DIRLINK
// put below a named last part goes, and that part is the file. The last
// name's extension is then replaced by the type's own (or added) unless it
// already implies the type; a type with no extension of its own keeps the
// name, but a folder's "INDEX.HTM" loses its ".HTM". The result is still an
// 8.3 name: the base is never lengthened.
void type_local_name(MappedUrl& mapped, std::string_view type);

}  // namespace veska::naming
#endif  // VESKA_NAMING_TYPED_NAME_H_
