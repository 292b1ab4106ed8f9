// Command text a game module queues must not get past the protection of protected
// and private cvars, whatever command it uses and however it is passed on.
#include <cstring>
#include <string>

#include "tests/common/core/commands/fixture.h"

using cmdtest::Fresh;
using cmdtest::Exec;

namespace {

class Restricted : public ::testing::Test {
 protected:
  void SetUp() override {
    cmdtest::Reset();
    prot = Fresh("zzp_prot", "keep", CVAR_PROTECTED);
    priv = Fresh("zzp_priv", "secret", CVAR_PRIVATE);
    open = Fresh("zzp_open", "0", 0);
  }
  void TearDown() override { Cbuf_Init(); }

  // Queues text as a module would and runs the buffer; returns what was printed.
  std::string RunFromModule(const std::string &text) {
    dvtest::PrintCapture p;
    Cbuf_ExecuteTextSafe(EXEC_APPEND, text.c_str());
    Cbuf_Execute();
    return p.text();
  }

  void ExpectUntouched() {
    EXPECT_STREQ(prot->string, "keep");
    EXPECT_STREQ(priv->string, "secret");
    EXPECT_EQ(prot->flags, (unsigned)CVAR_PROTECTED);
    EXPECT_EQ(priv->flags, (unsigned)CVAR_PRIVATE);
  }

  cvar_t *prot = nullptr, *priv = nullptr, *open = nullptr;
};

TEST_F(Restricted, EveryCvarCommandIsRefused) {
  struct Case {
    const char *command;
    const char *message;
  };
  const Case cases[] = {
      {"set zzp_prot x", "^3Restricted source tried to set \"zzp_prot\" to \"x\"\n"},
      {"seta zzp_priv x", "^3Restricted source tried to set \"zzp_priv\" to \"x\"\n"},
      {"setu zzp_priv x", "^3Restricted source tried to set \"zzp_priv\" to \"x\"\n"},
      {"sets zzp_priv x", "^3Restricted source tried to set \"zzp_priv\" to \"x\"\n"},
      {"zzp_prot x y", "^3Restricted source tried to set \"zzp_prot\" to \"x y\"\n"},
      {"reset zzp_prot", "^3Restricted source tried to modify \"zzp_prot\"\n"},
      {"unset zzp_priv", "^3Restricted source tried to modify \"zzp_priv\"\n"},
      {"toggle zzp_priv", "^3Restricted source tried to set \"zzp_priv\" to \"1\"\n"},
      {"toggle zzp_prot a b", "^3Restricted source tried to set \"zzp_prot\" to \"a\"\n"},
      {"varfunc rand zzp_priv", "^3Restricted source tried to set \"zzp_priv\" to \""},
      {"cvar_restart", nullptr},
  };
  for (const Case &c : cases) {
    std::string out = RunFromModule(c.command);
    if (c.message) {
      EXPECT_EQ(out.substr(0, strlen(c.message)), c.message) << c.command;
    } else {
      EXPECT_EQ(out.find("Restricted"), std::string::npos) << out;
    }
    ExpectUntouched();
  }
  // the same commands from the user work
  Exec("set zzp_prot mine;setu zzp_priv mine\n");
  EXPECT_STREQ(prot->string, "mine");
  EXPECT_STREQ(priv->string, "mine");
  EXPECT_EQ(priv->flags, (unsigned)(CVAR_PRIVATE | CVAR_USERINFO));
}

TEST_F(Restricted, TheRestrictionFollowsTheTextWhereverItGoes) {
  // through a cvar the module filled, executed with vstr
  RunFromModule("set zzp_open \"set zzp_prot hacked\";vstr zzp_open");
  ExpectUntouched();
  // through text that a module command inserts in turn
  Cmd_AddCommand("zzp_modcmd", [] { Cbuf_InsertText("set zzp_prot hacked"); });
  RunFromModule("zzp_modcmd");
  ExpectUntouched();
  // at once and inserted
  dvtest::PrintCapture p;
  Cbuf_ExecuteTextSafe(EXEC_NOW, "set zzp_prot now");
  Cbuf_ExecuteTextSafe(EXEC_INSERT, "set zzp_prot inserted");
  Cbuf_Execute();
  ExpectUntouched();

  // the user's own text queued behind the module's keeps its rights
  Cbuf_ExecuteTextSafe(EXEC_APPEND, "set zzp_open 1\n");
  Cbuf_AddText("set zzp_prot user\n");
  Cbuf_Execute();
  EXPECT_STREQ(prot->string, "user");
  Cmd_RemoveCommand("zzp_modcmd");
}

TEST_F(Restricted, PrivateValuesDoNotRunAsModuleCommands) {
  // run as a command, an unknown value would travel to the server in the clear
  EXPECT_EQ(RunFromModule("vstr zzp_priv"), "^3Restricted source tried to execute \"zzp_priv\"\n");
  EXPECT_EQ(RunFromModule("+vstr zzp_priv zzp_priv 3 0"),
            "^3Restricted source tried to execute \"zzp_priv\"\n");
  Cvar_Set("zzp_open", "echo fine");
  EXPECT_EQ(RunFromModule("vstr zzp_open"), "fine\n");
  // the engine's own text runs it; a client program reports it unknown
  static const comClient_t clientProgram = {};
  Com_SetClient(&clientProgram);
  EXPECT_EQ(Exec("vstr zzp_priv\n"), "Unknown command \"secret^7\"\n");
  Com_SetClient(nullptr);
}

TEST_F(Restricted, ModuleTextMaySetOrdinaryCvars) {
  EXPECT_EQ(RunFromModule("set zzp_open 5;toggle zzp_open 5 6;varfunc add zzp_open 1"), "");
  EXPECT_STREQ(open->string, "7");
}

TEST_F(Restricted, ModuleTextCannotExhaustTheCvarTableFatally) {
  if (cvar_t *old = Cvar_FindVar("zzp_engine")) {
    Cvar_Unset(old);
  }
  int made = 0;
  std::string out;
  for (int i = 0; i < MAX_CVARS + 10; i++) {
    if (Cvar_FindVar(("zzp_fill" + std::to_string(i)).c_str())) {
      continue;
    }
    out = RunFromModule("set zzp_fill" + std::to_string(i) + " 1\n");
    if (!Cvar_FindVar(("zzp_fill" + std::to_string(i)).c_str())) {
      break;
    }
    made++;
  }
  EXPECT_LT(made, MAX_CVARS);
  EXPECT_NE(out.find("^3WARNING: too many cvars, \"zzp_fill"), std::string::npos) << out;

  // a server's system info is refused the same way, a module's registration with a
  // drop error, and the engine's own registration stays fatal
  dvtest::PrintCapture p;
  EXPECT_EQ(Cvar_Get("zzp_from_server", "1", CVAR_SERVER_CREATED | CVAR_ROM), nullptr);
  EXPECT_EQ(p.text(), "^3WARNING: too many cvars, \"zzp_from_server\" not created\n");
  EXPECT_EQ(cmdtest::CatchDrop([] { Cvar_Register(nullptr, "zzp_from_vm", "1", 0, 1); }),
            "Cvar_Get: too many cvars, cannot create \"zzp_from_vm\"");
  EXPECT_FATAL(Cvar_Get("zzp_engine", "1", 0), "Error: Too many cvars, cannot create a new one!");
  // while an error is being handled the creation just yields nothing
  errorEntered = 1;
  EXPECT_EQ(Cvar_Get("zzp_engine", "1", 0), nullptr);
  errorEntered = 0;

  for (int i = 0; i < MAX_CVARS + 10; i++) {
    if (cvar_t *v = Cvar_FindVar(("zzp_fill" + std::to_string(i)).c_str())) {
      Cvar_Unset(v);
    }
  }
  cvar_t *engine = Cvar_Get("zzp_engine", "1", 0);
  ASSERT_NE(engine, nullptr);
  Cvar_Unset(engine);
}

}  // namespace
