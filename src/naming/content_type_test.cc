// The content type table and the typed local names made from it.
#include "naming/content_type.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "naming/map_url.h"
#include "naming/typed_name.h"

namespace veska::naming {
namespace {

struct TypeCase {
  std::string_view given;  // the index's type
  std::string_view url;
  std::string_view type;  // object_type
};

void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << '"' << c.given << "\" " << c.url;
}

constexpr TypeCase kTypeCases[] = {
    {"text/css", "http://h/styles/house", "text/css"},
    {"Text/CSS; charset=iso-8859-1", "http://h/a.html", "text/css"},
    {"text/javascript", "http://h/a", "application/x-javascript"},
    // Not of the form type/subtype: the URL's extension decides.
    {"css", "http://h/a.css", "text/css"},
    {"text/", "http://h/a.gif", "image/gif"},
    {"text /html", "http://h/a.gif", "image/gif"},
    {"", "http://h/a.HTML?q=a.gif#x.png", "text/html"},
    {"", "http://h/shoot.dir", "application/x-director"},
    {"", "http://h/a.jpeg", "image/jpeg"},
    {"", "http://h/a.jpegs", ""},
    {"", "http://h.gif/", ""},  // a host's dot is no extension
    {"", "http://h.gif", ""},
    {"", "http://h/dir.gif/a", ""},
    {"", "http://h/a.EXE", ""},  // a naming rule's extension of no type
    // A type the table does not know is still the object's type.
    {"application/x-vrml", "http://h/a.gif", "application/x-vrml"},
};

class ObjectType : public testing::TestWithParam<TypeCase> {};

TEST_P(ObjectType, IndexTypeFirstThenExtension) {
  EXPECT_EQ(object_type(GetParam().given, GetParam().url), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectType, testing::ValuesIn(kTypeCases));

TEST(ContentTypeTable, EveryTypeHasOneLocalExtensionThatImpliesIt) {
  std::set<std::string_view> naming_rules;
  for (const ExtensionRow& row : kExtensionTable) {
    if (row.naming_rule) naming_rules.insert(row.extension);
    if (row.type.empty()) continue;
    EXPECT_EQ(normal_type(row.type), row.type) << row.type;
    const std::string_view local = local_extension(row.type);
    ASSERT_FALSE(local.empty()) << row.type;
    EXPECT_LE(local.size(), 3u);
    EXPECT_EQ(type_of_extension(local), row.type) << row.type;
  }
  // The default mode's DIRLINK rule knows exactly these.
  EXPECT_EQ(std::set<std::string_view>(known_extensions().begin(),
                                       known_extensions().end()),
            naming_rules);
  for (const auto& [alias, name] : kTypeAliases) {
    EXPECT_EQ(normal_type(alias), name);
    EXPECT_FALSE(local_extension(name).empty()) << name;
  }
  EXPECT_TRUE(is_html_type("text/html"));
  EXPECT_FALSE(is_html_type("text/css"));
  EXPECT_FALSE(is_html_type(""));
}

struct NameCase {
  std::string_view url;
  std::string_view type;
  int dir_link;
  std::string_view local;  // slots 1 to last, "/" between
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.url << " as \"" << c.type << "\" DIRLINK " << c.dir_link;
}

constexpr NameCase kNameCases[] = {
    {"http://h/styles/house.css", "text/css", 1, "H/STYLES/HOUSE.CSS"},
    {"http://h/styles/house.css", "text/css", 0, "H/STYLES/HOUSE.CSS"},
    {"http://h/shoot.dir", "application/x-director", 1, "H/SHOOT.DIR"},
    {"http://h/nav.js", "application/x-javascript", 1, "H/NAV.JS"},
    // An image whose URL names no extension gets its type's.
    {"http://h/pics/logo", "image/gif", 1, "H/PICS/LOGO.GIF"},
    {"http://h/pics/logo.cgi?n=1", "image/png", 1, "H/PICS/LOGO.PNG"},
    // An extension that implies another type is replaced.
    {"http://h/a.htm", "image/gif", 1, "H/A.GIF"},
    {"http://h/a.jpe", "image/jpeg", 1, "H/A.JPE"},
    // HTML keeps the naming rules' INDEX.HTM.
    {"http://h/search.cgi?q=1", "text/html", 1, "H/SEARCH.CGI/INDEX.HTM"},
    {"http://h/search.asp", "text/html", 0, "H/SEARCH.HTM"},
    {"http://h/", "text/html", 1, "H/INDEX.HTM"},
    // A folder's own object that is not HTML is no INDEX.HTM.
    {"http://h/d/", "text/plain", 1, "H/D/INDEX.TXT"},
    {"http://h/d/", "application/x-unknown", 1, "H/D/INDEX"},
    // A type of no extension of its own keeps the name.
    {"http://h/data.dat", "application/octet-stream", 1, "H/DATA.DAT"},
    {"http://h/a.exe", "application/x-unknown", 1, "H/A.EXE"},
    {"http://h/a.jpg", "image/x-unknown", 1, "H/A.JPG"},
    {"http://h/a.jpg", "image/jpg", 1, "H/A.JPG"},  // an alias
    // An unknown type: the naming rules' name.
    {"http://h/house.css", "", 1, "H/HOUSE.CSS/INDEX.HTM"},
    {"http://h/longername.swf", "application/x-shockwave-flash", 1,
     "H/LONRNAME.SWF"},
};

class TypedName : public testing::TestWithParam<NameCase> {};

TEST_P(TypedName, KeepsTheTypeAndStaysEightThree) {
  const NameCase& c = GetParam();
  MappedUrl mapped = map_url(c.url, 3, c.dir_link);
  type_local_name(mapped, c.type);
  std::string local;
  for (int k = 1; k <= mapped.last_component; ++k) {
    if (k > 1) local += '/';
    local += mapped.component_table[static_cast<std::size_t>(k)];
  }
  EXPECT_EQ(local, c.local);
  for (std::size_t k = static_cast<std::size_t>(mapped.last_component) + 1;
       k < mapped.component_table.size(); ++k) {
    EXPECT_TRUE(mapped.component_table[k].empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TypedName, testing::ValuesIn(kNameCases));

}  // namespace
}  // namespace veska::naming
