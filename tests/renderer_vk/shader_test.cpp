// The back end's shader modules: every module is valid SPIR-V for Vulkan 1.0 and has
// the interface the pipelines are built against (locations, sets, bindings, the uniform
// and push blocks, specialisation ids), read back from the disassembly; the start makes
// and names all of them in their order and the shutdown destroys them.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::HasSubstr;

// Runs a shell command and returns its whole output, with the exit state in status. If the command
// cannot be launched, the result is empty and status keeps the caller's value, so callers should
// start it at a failing one. The output is read to its end before the pipe is closed, as closing
// early could stop the tool while it is still writing.
std::string RunTool(const std::string &command, int *status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// The interface of a disassembled module as a set of tokens.
std::set<std::string> Interface(const std::string &dis) {
  // Works in two steps: the loop gathers names, decorations, types and variables by id, and the
  // tokens for them are built once the listing has been read. Reading all of it first means no
  // lookup depends on the order of the lines.
  std::map<std::string, std::string> names;                         // id -> name
  std::map<std::string, std::map<std::string, std::string>> decor;  // id -> kind -> value
  std::map<std::string, std::map<int, std::string>> memberNames;
  std::map<std::string, std::map<int, int>> memberOffsets;
  std::map<std::string, std::string> pointee;                       // pointer type -> type
  std::vector<std::pair<std::string, std::string>> variables;       // id, pointer type + class
  std::set<std::string> tokens;
  std::istringstream in(dis);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<std::string> w;
    // Splits the line at white space. Instructions with a result read as id, equals sign, opcode,
    // operands, so their opcode is word 2; the others have it as word 0.
    for (std::string s; l >> s;) w.push_back(s);
    if (w.empty()) continue;
    auto unquote = [](std::string s) { return s.size() >= 2 ? s.substr(1, s.size() - 2) : s; };
    if (w[0] == "OpName" && w.size() >= 3) names[w[1]] = unquote(w[2]);
    if (w[0] == "OpMemberName" && w.size() >= 4) memberNames[w[1]][std::stoi(w[2])] = unquote(w[3]);
    // A decoration without an operand is stored with an empty value, so that its mere presence can
    // still be tested with count.
    if (w[0] == "OpDecorate" && w.size() >= 3) decor[w[1]][w[2]] = w.size() >= 4 ? w[3] : "";
    // Other member decorations are passed over; the offsets are what the block checks need.
    if (w[0] == "OpMemberDecorate" && w.size() >= 5 && w[3] == "Offset")
      memberOffsets[w[1]][std::stoi(w[2])] = std::stoi(w[4]);
    // The upper-left origin is left out because Vulkan demands it of every fragment module, so it
    // would tell nothing about one of them.
    if (w[0] == "OpExecutionMode" && w.size() >= 3 && w[2] != "OriginUpperLeft")
      tokens.insert("mode:" + w[2]);
    // Word 3 of a pointer type is the storage class and word 4 the type pointed to. Variables name
    // only the pointer type, so this map leads on to their block.
    if (w.size() >= 5 && w[1] == "=" && w[2] == "OpTypePointer") pointee[w[0]] = w[4];
    if (w.size() >= 5 && w[1] == "=" && w[2] == "OpVariable") variables.push_back({w[0], w[3] + " " + w[4]});
  }
  static const char *ubo[] = {"eyePos", "lightPos", "fogDistanceVector", "fogDepthVector",
                              "fogEyeT", "lightColor", "fogColor", "lightVector"};
  for (const auto &[id, d] : decor) {
    if (d.count("SpecId")) tokens.insert("spec:" + d.at("SpecId") + ":" + names[id]);
  }
  for (const auto &[id, typeAndClass] : variables) {
    const std::string type = typeAndClass.substr(0, typeAndClass.find(' '));
    const std::string cls = typeAndClass.substr(typeAndClass.find(' ') + 1);
    const std::string block = pointee[type];
    // A variable without decorations gets an empty map here. The at calls below then throw for a
    // missing set or binding, which fails the test.
    const auto &d = decor[id];
    // Built-in variables such as the position have no location and are skipped, so they do not
    // appear in the expected sets.
    if ((cls == "Input" || cls == "Output") && d.count("Location")) {
      tokens.insert((cls == "Input" ? "in:" : "out:") + d.at("Location") + ":" + names[id]);
    } else if (cls == "UniformConstant") {
      tokens.insert("tex:" + d.at("DescriptorSet") + ":" + d.at("Binding") + ":" + names[id]);
    } else if (cls == "PushConstant") {
      // The push block must be a single matrix at offset 0. A block that differs gives a token
      // ending in bad, which matches no expected token and so shows up in the comparison.
      const bool ok = names[block] == "Transform" && memberNames[block].size() == 1 &&
                      memberNames[block][0] == "mvp" && memberOffsets[block][0] == 0;
      tokens.insert(ok ? "push" : "push:bad");
    } else if (cls == "Uniform" && names[block] == "UBO") {
      bool ok = d.at("DescriptorSet") == "1" && d.at("Binding") == "0" && memberNames[block].size() == 8;
      // Eight members in a fixed order, 16 bytes apart: fogDepthVector is number 3 and must be at
      // 48. Order and offsets both count, because the host side fills the block by position.
      for (int i = 0; i < 8; i++) ok = ok && memberNames[block][i] == ubo[i] && memberOffsets[block][i] == 16 * i;
      tokens.insert(ok ? "ubo" : "ubo:bad");
    } else if (cls == "Uniform" && names[block] == "SSBO") {
      // SPIR-V 1.0 marks a storage buffer as a Uniform variable whose block type has the
      // BufferBlock decoration, which is how it is told from a uniform block.
      const bool ok = d.at("DescriptorSet") == "0" && d.at("Binding") == "0" &&
                      decor[block].count("BufferBlock") && memberNames[block][0] == "sampled";
      tokens.insert(ok ? "ssbo" : "ssbo:bad");
    }
  }
  return tokens;
}

// What each module must declare, from the interface tables.
std::set<std::string> Expected(int index) {
  // The index is the module's place in vk_spirv_modules: 0 to 19 are the generic vertex modules,
  // 23 to 32 the generic fragment ones, and the rest are handled singly or in small groups. An
  // index that no branch handles gives an empty set, so a module added to the table needs an entry
  // here.
  std::set<std::string> e;
  auto add = [&](std::initializer_list<const char *> items) {
    for (const char *i : items) e.insert(i);
  };
  const char *alpha[] = {"spec:0:alpha_test_func", "spec:1:alpha_test_value", "spec:3:alpha_to_coverage"};
  auto addAlpha = [&] { e.insert(std::begin(alpha), std::end(alpha)); };
  // Describes a generic fragment module by its number of textures, its per-stage colours and its
  // fog. The alpha test constants belong to the single-texture form only; with more textures
  // tex_mode takes their place.
  auto genericFragment = [&](int t, bool cl, bool fog) {
    add({"in:0:frag_color0", "in:1:frag_tex_coord0", "tex:2:0:texture0", "spec:7:discard_mode"});
    if (t >= 2) add({"in:2:frag_tex_coord1", "tex:3:0:texture1"});
    if (t >= 3) add({"in:3:frag_tex_coord2", "tex:4:0:texture2"});
    if (fog) add({"in:4:fog_tex_coord", "tex:5:0:fog_texture", "ubo"});
    if (cl) add({"in:5:frag_color1"});
    if (cl && t == 3) add({"in:6:frag_color2"});
    if (t == 1) addAlpha(); else add({"spec:6:tex_mode"});
  };
  // Counts the combinations in table order until it reaches the index. With one texture there are
  // 4, so index 5 is two textures, no extra colour, no environment mapping, with fog.
  int i = 0;
  for (int t = 1; t <= 3; t++)
    for (int cl = 0; cl < 2; cl++)
      for (int env = 0; env < 2; env++)
        for (int fog = 0; fog < 2; fog++) {
          // This combination does not exist and must be skipped before the counter moves, or all
          // later indices would shift.
          if (t == 1 && cl) continue;
          if (i++ != index) continue;
          add({"push", "in:0:in_position", "in:1:in_color0", "out:0:frag_color0", "out:1:frag_tex_coord0"});
          // Environment mapping works out the first texture coordinate from the normal, so the
          // normal takes the coordinate's place as an input.
          add({env ? "in:5:in_normal" : "in:2:in_tex_coord0"});
          if (t >= 2) add({"in:3:in_tex_coord1", "out:2:frag_tex_coord1"});
          if (t >= 3) add({"in:4:in_tex_coord2", "out:3:frag_tex_coord2"});
          if (cl) add({"in:6:in_color1", "out:5:frag_color1"});
          if (cl && t == 3) add({"in:7:in_color2", "out:6:frag_color2"});
          if (fog) add({"out:4:fog_tex_coord"});
          // Both environment mapping and fog need values from the uniform block; the plain forms
          // must not declare it.
          if (env || fog) add({"ubo"});
          return e;
        }
  if (index == 20) {
    genericFragment(1, false, false);
    add({"spec:2:depth_fragment", "mode:DepthReplacing", "mode:DepthLess"});
    return e;
  }
  if (index == 21) {
    add({"push", "in:0:in_position", "in:2:in_tex_coord0", "out:1:frag_tex_coord0"});
    return e;
  }
  if (index == 22) {
    add({"in:1:frag_tex_coord0", "out:0:out_color", "tex:2:0:texture0", "spec:7:discard_mode",
         "spec:8:identity_color"});
    return e;
  }
  // The same count again for the fragment modules, from 23 on and without the environment axis:
  // indices 23 and 24 have one texture, and 25 is the first with two.
  i = 23;
  for (int t = 1; t <= 3; t++)
    for (int cl = 0; cl < 2; cl++)
      for (int fog = 0; fog < 2; fog++) {
        if (t == 1 && cl) continue;
        if (i++ != index) continue;
        genericFragment(t, cl, fog);
        add({"out:0:out_color"});
        return e;
      }
  if (index == 33 || index == 34) {
    add({"push", "ubo", "in:0:in_position", "in:1:in_tex_coord", "in:2:in_normal", "out:0:frag_tex_coord",
         "out:1:N", "out:2:L", "out:3:V"});
    if (index == 34) add({"out:4:fog_tex_coord"});
    return e;
  }
  if (index >= 35 && index <= 38) {
    add({"ubo", "in:0:frag_tex_coord", "in:1:N", "in:2:L", "in:3:V", "out:0:out_color", "tex:2:0:texture0",
         "spec:5:abs_light"});
    addAlpha();
    // The two fogged variants take the fog texture in set 3, right after their single colour
    // texture.
    if (index == 36 || index == 38) add({"in:4:fog_tex_coord", "tex:3:0:fogtexture"});
    return e;
  }
  const std::initializer_list<const char *> post = {"in:0:frag_tex_coord", "out:0:out_color", "tex:0:0:texture0"};
  switch (index) {
    case 39: add({"out:0:out_color", "spec:4:color_mode"}); break;
    case 40: add({"push", "in:0:in_position"}); break;
    case 41: add({"push", "ubo", "in:0:in_position", "out:4:fog_tex_coord"}); break;
    case 42: add({"ubo", "in:4:fog_tex_coord", "out:0:out_color", "tex:3:0:fog_texture"}); break;
    case 43: add({"push", "in:0:in_position"}); break;
    case 44: add({"ssbo", "mode:EarlyFragmentTests"}); break;
    case 45: add(post); add({"spec:3:threshold"}); break;
    case 46: add(post); add({"spec:0:texoffset_x", "spec:1:texoffset_y"}); break;
    case 47:
      add(post);
      add({"tex:1:0:texture1", "tex:2:0:texture2", "tex:3:0:texture3", "spec:4:factor"});
      break;
    case 48:
      add(post);
      add({"spec:0:gamma", "spec:1:obScale", "spec:2:greyscale", "spec:5:ditherMode", "spec:6:depth_r",
           "spec:7:depth_g", "spec:8:depth_b"});
      break;
    case 49: add({"out:0:frag_tex_coord"}); break;
  }
  return e;
}

// One token per line, in the set's sorted order, so equal interfaces give equal strings and a
// failed comparison shows the tokens that differ.
std::string Joined(const std::set<std::string> &s) {
  std::string out;
  for (const auto &t : s) out += t + "\n";
  return out;
}

TEST(ShaderModules, EachIsValidAndHasItsTablesInterface) {
  dvtest::TempDir dir;
  for (int i = 0; i < VK_SHADER_MODULE_COUNT; i++) {
    const vk_spirv_module_t &m = vk_spirv_modules[i];
    SCOPED_TRACE(m.name);
    // SPIR-V is a stream of 32-bit words, so any other size would mean a truncated module.
    ASSERT_EQ(m.size % 4, 0u);
    EXPECT_EQ(m.code[0], 0x07230203u);  // the SPIR-V magic
    EXPECT_EQ(m.code[1], 0x00010000u);  // version 1.0
    const std::string path = dir.str() + "/m.spv";
    // The same file is written over for each module; the tools finish before the next round
    // replaces it.
    dir.write("m.spv", std::string(reinterpret_cast<const char *>(m.code), m.size));
    // Starts at a failing value, so a validator that could not be launched does not count as a
    // success.
    int status = -1;
    const std::string val = RunTool("spirv-val --target-env vulkan1.0 " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0) << val;
    // The disassembler names ids after the debug names every module carries.
    const std::string dis = RunTool("spirv-dis " + path + " 2>&1", &status);
    // Stops here on failure, as parsing an error message would only produce a misleading list of
    // differences.
    ASSERT_EQ(status, 0) << dis;
    EXPECT_EQ(Joined(Interface(dis)), Joined(Expected(i)));
  }
}

TEST(ShaderModules, TheFamiliesFillEveryCellButTheSingleTexturePerStageColourOnes) {
  // A set of the target addresses: 50 different ones show that no two table entries write to the
  // same module handle.
  std::set<const VkShaderModule *> slots;
  for (const vk_spirv_module_t &m : vk_spirv_modules) slots.insert(m.handle);
  EXPECT_EQ(slots.size(), 50u);
  // The first and last entries of the families pin the order of the table, which the indices in
  // Expected rely on.
  EXPECT_EQ(vk_spirv_modules[0].handle, &vk.modules.vert[0][0][0][0]);
  EXPECT_STREQ(vk_spirv_modules[0].name, "single-texture vertex module");
  EXPECT_EQ(vk_spirv_modules[19].handle, &vk.modules.vert[2][1][1][1]);
  EXPECT_STREQ(vk_spirv_modules[19].name, "triple-texture+cl+env+fog vertex module");
  EXPECT_EQ(vk_spirv_modules[32].handle, &vk.modules.frag[2][1][1]);
  EXPECT_STREQ(vk_spirv_modules[32].name, "triple-texture+cl+fog fragment module");
  for (int env = 0; env < 2; env++)
    for (int fog = 0; fog < 2; fog++) {
      // Per-stage colours need at least two textures, so these cells of the arrays stay without a
      // module.
      EXPECT_EQ(slots.count(&vk.modules.vert[0][1][env][fog]), 0u);
      EXPECT_EQ(slots.count(&vk.modules.frag[0][1][fog]), 0u);
    }
}

TEST_F(VulkanTest, TheStartMakesAndNamesTheFiftyModulesInOrder) {
  Start();
  const auto &made = fakevk::D().shaderModules;
  ASSERT_EQ(made.size(), 50u);
  for (int i = 0; i < 50; i++) {
    EXPECT_EQ(made[i].codeSize, vk_spirv_modules[i].size);
    EXPECT_EQ(made[i].firstWord, 0x07230203u);
    // The handle stored through the table's pointer must be the one the driver returned for the
    // same position, which catches modules that were created properly but stored in the wrong
    // place.
    EXPECT_EQ(made[i].handle, reinterpret_cast<uint64_t>(*vk_spirv_modules[i].handle));
    // Names are given only when the debug marker extension is in use.
    if (vk.debug_markers) {
      EXPECT_EQ(fakevk::D().names[made[i].handle], vk_spirv_modules[i].name);
    }
  }
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(1);
  }
  // The driver's list of created modules survives the shutdown, so each entry can be checked
  // against the objects still alive.
  for (const auto &m : made) EXPECT_EQ(fakevk::D().live.count(m.handle), 0u);
  // The handle must also be cleared, or a later start could take the destroyed module for a valid
  // one.
  EXPECT_EQ(vk.modules.gamma_vert, VK_NULL_HANDLE);
}

TEST_F(VulkanTest, ARefusedModuleEndsTheStart) {
  // The failure is set by entry point name before the start runs. The expected text contains the
  // failing call as written in the source, so rewording that call changes this message too.
  EXPECT_START_FATAL(
      {
        fakevk::D().failures["vkCreateShaderModule"] = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        Start();
      },
      HasSubstr("SYS_ERROR<Vulkan: yvkCreateShaderModule(vk.device, &desc, NULL, &module) returned "
                "VK_ERROR_OUT_OF_DEVICE_MEMORY>"));
}

}  // namespace
}  // namespace vktest
