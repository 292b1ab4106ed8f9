// The UI module reads a menu script through the engine's script calls: the bot
// library's global defines and source handles, includes and macros included.
#include <string>

#include "tests/client/client_env.h"

namespace {

TEST(MenuScript, TheUIModuleReadsAMenuWithIncludesAndDefines) {
  dvtest::ClientHome().write("yxdv4/ui/menudef.h", "#define WIDE $evalint(MENU_W / 2)\n");
  dvtest::ClientHome().write("yxdv4/ui/main.menu",
                             "#include \"ui/menudef.h\"\n"
                             "menuDef {\n"
                             "  name \"main menu\"\n"
                             "  rect 0 0 MENU_W WIDE\n"
                             "}\n");
  const std::string out = cltest::Console("ui_menu ui/main.menu \"MENU_W 640\"");
  EXPECT_EQ(cltest::LinesStartingWith(out, "ui: "),
            "ui: command\n"
            "ui: define 1\n"
            "ui: source 1\n"
            "ui: token 4 menuDef at ui/main.menu:2\n"
            "ui: token 5 { at ui/main.menu:2\n"
            "ui: token 4 name at ui/main.menu:3\n"
            // the reader looked at the next line for a string to join
            "ui: token 1 main menu at ui/main.menu:4\n"
            "ui: token 4 rect at ui/main.menu:4\n"
            "ui: token 3 0 at ui/main.menu:4\n"
            "ui: token 3 0 at ui/main.menu:4\n"
            "ui: token 3 640 at ui/main.menu:4\n"
            "ui: token 3 320 at ui/main.menu:4\n"
            "ui: token 5 } at ui/main.menu:5\n"
            "ui: free 1 0\n")
      << out;
  // a missing file opens no handle, nor does a name that climbs out of the game's files
  for (const char *name : {"ui/none.menu", "../yxdv4/ui/main.menu"}) {
    EXPECT_EQ(cltest::LinesStartingWith(cltest::Console(std::string("ui_menu ") + name), "ui: "),
              "ui: command\nui: source 0\nui: free 0 0\n")
        << name;
  }
}

}  // namespace
