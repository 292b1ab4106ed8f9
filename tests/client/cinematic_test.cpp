// Cinematics: RoQ streams made by ffmpeg and by our RoQ writer, decoded frame by frame
// and compared with what the tests compute themselves; handles, playback timing,
// uploads and the full-screen cinematic as the client frame and the keys drive it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "client/cl_cin.h"
#include "renderer/renderer_standin.h"
#include "sound/sound.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Console;

std::vector<int16_t> g_samples;
struct rawCall {
  int frames, rate, width, channels;
};
std::vector<rawCall> g_rawCalls;

void KeepSamples(int frames, int rate, int width, int channels, const byte *data, float volume) {
  (void)volume;
  g_rawCalls.push_back({frames, rate, width, channels});
  const int16_t *s = reinterpret_cast<const int16_t *>(data);
  g_samples.insert(g_samples.end(), s, s + frames * channels);
}

std::string VideoDir() { return dvtest::ClientHome().str() + "/yxdv4/video"; }

std::vector<byte> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Shell(const std::string &command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The colour conversion, from its definition: integer tables, 6 fraction bits.
struct yuvTables {
  int ub[256], vr[256], ug[256], vg[256], yy[256];
  yuvTables() {
    for (int j = 0; j < 256; j++) {
      const float x = (float)(2 * j - 255);
      ub[j] = (int)(57.204f * x + 32.0f);
      vr[j] = (int)(45.364f * x + 32.0f);
      ug[j] = (int)(-11.51248f * x);
      vg[j] = (int)(-23.35248f * x + 32.0f);
      yy[j] = 64 * j + j / 4;
    }
  }
  void Rgba(int y, int u, int v, byte *out) const {
    const int l = yy[y];
    const int c[3] = {(l + vr[v]) >> 6, (l + ug[u] + vg[v]) >> 6, (l + ub[u]) >> 6};
    for (int k = 0; k < 3; k++) out[k] = (byte)(c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k]);
    out[3] = 255;
  }
};
const yuvTables kYuv;

// The writer's colours as RGBA.
uint32_t Colour(int y, int u, int v) {
  byte px[4];
  kYuv.Rgba(y, u, v, px);
  uint32_t out;
  memcpy(&out, px, 4);
  return out;
}
const uint32_t kRed = Colour(81, 90, 240);
const uint32_t kGreen = Colour(145, 54, 34);
const uint32_t kBlue = Colour(41, 240, 110);

std::string Hash(const byte *data, size_t length) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", RE_NullPictureHash(data, length));
  return text;
}

class Cinematic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(VideoDir());
    Shell("python3 " + dvtest::SourceDir() + "/tools/roqwriter/roqwriter.py " + VideoDir());
  }

  void SetUp() override {
    g_samples.clear();
    g_rawCalls.clear();
    S_SetRawSamplesHook(KeepSamples);
    Cvar_Set("r_inGameVideo", "1");
    dvtest::ClearCallLog();
    t0_ = dvtest::clockNow;
  }
  void TearDown() override {
    CIN_StopAll();
    S_SetRawSamplesHook(nullptr);
    Cvar_Set("developer", "0");
  }

  // The clock at frame k of the stream played last.
  void AtFrame(int k) { dvtest::clockNow = t0_ + (100 * k + 2) / 3; }
  // Plays a stream and lets its first run read the info chunk.
  int Play(const char *name, int flags = 0) {
    t0_ = dvtest::clockNow;
    const int handle = CIN_PlayCinematic(name, 0, 0, 640, 480, flags);
    if (handle >= 0) CIN_RunCinematic(handle);
    return handle;
  }
  // Advances the handle to frame k and gives its picture.
  const uint32_t *Frame(int handle, int k) {
    AtFrame(k);
    CIN_RunCinematic(handle);
    return reinterpret_cast<const uint32_t *>(cinTable[handle].frame);
  }
  // The colours of the four 8x8 cells of a 16x16 frame (TL, TR, BL, BR).
  static std::vector<uint32_t> Cells(const uint32_t *f) {
    if (!f) return {};
    return {f[0], f[8], f[8 * 16], f[8 * 16 + 8]};
  }
  static int FreeHandles() {
    int n = 0;
    for (const cinematic_t &c : cinTable) n += c.name[0] == 0;
    return n;
  }

  int t0_ = 0;
};

// ---------------------------------------------------------------- ffmpeg's streams

struct clipCase {
  int side;
  int channels;
};

class CinematicClip : public Cinematic, public ::testing::WithParamInterface<clipCase> {};

TEST_P(CinematicClip, DecodesAsFfmpegDoes) {
  const clipCase c = GetParam();
  const std::string base = VideoDir() + "/clip" + std::to_string(c.side) + "_" +
                           std::to_string(c.channels);
  Shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(c.side) + "x" +
      std::to_string(c.side) + ":rate=30 -f lavfi -i sine=sample_rate=22050 -t 1 -c:v roqvideo " +
      "-c:a roq_dpcm -ac " + std::to_string(c.channels) + " -f roq " + base + ".roq");
  Shell("ffmpeg -loglevel error -y -i " + base + ".roq -f rawvideo -pix_fmt yuvj444p " + base +
      ".yuv -f s16le " + base + ".pcm 2>/dev/null");  // it reads past the open-ended size
  const std::vector<byte> yuv = ReadAll(base + ".yuv");
  const std::vector<byte> pcm = ReadAll(base + ".pcm");
  const size_t plane = (size_t)c.side * c.side;
  const int frames = (int)(yuv.size() / (3 * plane));
  ASSERT_GE(frames, 29);

  const std::string name = "clip" + std::to_string(c.side) + "_" + std::to_string(c.channels) +
                           ".roq";
  const int h = Play(name.c_str());
  ASSERT_GE(h, 0);
  std::vector<byte> expected(plane * 4);
  int decoded = 0;
  for (int k = 1; k <= frames; k++) {
    AtFrame(k);
    dvtest::ClearCallLog();
    if (CIN_RunCinematic(h) == CIN_ENDED) break;
    ASSERT_EQ(cinTable[h].frameCount, k);
    const byte *f = yuv.data() + (size_t)(k - 1) * 3 * plane;
    for (size_t i = 0; i < plane; i++) {
      kYuv.Rgba(f[i], f[plane + i], f[2 * plane + i], &expected[i * 4]);
    }
    CIN_UploadCinematic(h);
    const std::string side = std::to_string(c.side);
    ASSERT_EQ(dvtest::CallLog(), "UploadCinematic " + side + " " + side + " " + side + " " +
                                     side + " " + std::to_string(h) + " 1 " +
                                     Hash(expected.data(), expected.size()) + "\n")
        << "frame " << k;
    decoded = k;
  }
  // every frame but one in the last chunk
  EXPECT_GE(decoded, frames - 1);

  // the sound: ffmpeg's decode, mono on both channels, all but a last sound chunk
  std::vector<int16_t> want(pcm.size() / 2);
  memcpy(want.data(), pcm.data(), want.size() * 2);
  if (c.channels == 1) {
    std::vector<int16_t> both;
    for (int16_t s : want) both.insert(both.end(), {s, s});
    want.swap(both);
  }
  ASSERT_FALSE(g_samples.empty());
  ASSERT_LE(g_samples.size(), want.size());
  EXPECT_GE(g_samples.size() + 2 * 735 * 2, want.size());
  EXPECT_TRUE(std::equal(g_samples.begin(), g_samples.end(), want.begin()));
  for (const rawCall &call : g_rawCalls) {
    EXPECT_EQ(call.rate, 22050);
    EXPECT_EQ(call.width, 2);
    EXPECT_EQ(call.channels, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, CinematicClip,
                         ::testing::Values(clipCase{64, 1}, clipCase{64, 2}, clipCase{256, 1},
                                           clipCase{256, 2}),
                         [](const ::testing::TestParamInfo<clipCase> &p) {
                           return std::to_string(p.param.side) +
                                  (p.param.channels == 1 ? "Mono" : "Stereo");
                         });

// ---------------------------------------------------------------- the writer's streams

TEST_F(Cinematic, ChunkKindsAndCodebooks) {
  const std::vector<uint32_t> R{kRed, kRed, kRed, kRed};
  // a packet's two chunks come from the buffer: its frame arrives with it
  int h = Play("packet.roq");
  EXPECT_EQ(Cells(Frame(h, 1)), R);
  EXPECT_EQ(cinTable[h].chunksInMemory, 0);
  EXPECT_EQ(Cells(Frame(h, 2)), std::vector<uint32_t>(4, kGreen));
  // a hang chunk is read through
  h = Play("hang.roq");
  EXPECT_EQ(Cells(Frame(h, 1)), R);
  // an unknown chunk ends the stream before the frame after it
  h = Play("unknown.roq");
  AtFrame(1);
  EXPECT_EQ(CIN_RunCinematic(h), CIN_ENDED);
  EXPECT_EQ(cinTable[h].name[0], 0);
  // 0x0100: one 2x2 entry, and the 8x8 entry keeps the earlier 4x4 one
  h = Play("cb0100.roq");
  EXPECT_EQ(Cells(Frame(h, 1)), R);
  EXPECT_EQ(Cells(Frame(h, 2)), (std::vector<uint32_t>{kRed, kBlue, kRed, kRed}));
}

TEST_F(Cinematic, OversizeHeaderEndsOrLoops) {
  Cvar_Set("developer", "1");
  int h = Play("oversize.roq", CIN_LOOP);
  dvtest::PrintCapture capture;
  AtFrame(1);
  EXPECT_EQ(CIN_RunCinematic(h), 1);  // restarted
  EXPECT_NE(capture.text().find("roq_size>65536||roq_id==0x1084\n"), std::string::npos);
  EXPECT_EQ(cinTable[h].frameCount, -1);
  CIN_StopHandle(h);
  h = Play("oversize.roq");
  AtFrame(1);
  EXPECT_EQ(CIN_RunCinematic(h), CIN_ENDED);
}

TEST_F(Cinematic, MotionCopies) {
  // 320x80 doubles both steps: one step left is two pixels
  int h = Play("wide.roq");
  Frame(h, 1);
  const uint32_t *f = Frame(h, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f[8], kRed);
  EXPECT_EQ(f[9], kRed);
  EXPECT_EQ(f[10], kGreen);
  h = Play("narrow.roq");
  Frame(h, 1);
  f = Frame(h, 2);
  EXPECT_EQ(f[8], kRed);
  EXPECT_EQ(f[9], kGreen);
  // 0x88 at mean 0,0 copies the co-located cell of the frame before
  h = Play("motion88.roq");
  Frame(h, 2);
  EXPECT_EQ(Cells(Frame(h, 3)), (std::vector<uint32_t>{kGreen, kRed, kGreen, kGreen}));
}

TEST_F(Cinematic, HostileStreamsStayInsideTheBuffers) {
  // frame sizes outside 1..512 end the stream without a frame
  for (const char *name : {"wide1024.roq", "zero.roq"}) {
    const int h = Play(name);
    AtFrame(1);
    EXPECT_EQ(CIN_RunCinematic(h), CIN_ENDED) << name;
    EXPECT_EQ(FreeHandles(), MAX_VIDEO_HANDLES) << name;
  }
  // motion out of the other buffer leaves the cell as it was
  int h = Play("motionout.roq");
  Frame(h, 1);
  EXPECT_EQ(Cells(Frame(h, 2)), (std::vector<uint32_t>{kRed, kGreen, kRed, kRed}));
  EXPECT_EQ(Cells(Frame(h, 3)), (std::vector<uint32_t>{kRed, kRed, kGreen, kRed}));
  // codes past the chunk's data stop the frame there
  h = Play("codespast.roq");
  Frame(h, 1);
  EXPECT_EQ(Cells(Frame(h, 2)), (std::vector<uint32_t>{kGreen, kGreen, kRed, kRed}));
  // a read that comes up short ends the stream instead of parsing stale bytes
  h = Play("shortread.roq");
  EXPECT_EQ(Cells(Frame(h, 1)), (std::vector<uint32_t>{kRed, kRed, kRed, kRed}));
  AtFrame(2);
  EXPECT_EQ(CIN_RunCinematic(h), CIN_ENDED);
  EXPECT_EQ(cinTable[h].frameCount, 1);
  EXPECT_EQ(FreeHandles(), MAX_VIDEO_HANDLES - 2);  // the two above still play
}

// The sound chunks decoded here, from the definition.
std::vector<int16_t> Dpcm(const std::vector<byte> &data, int start, bool mono) {
  std::vector<int16_t> out;
  int16_t v[2] = {(int16_t)(mono ? start : start & 0xff00), (int16_t)((start & 0xff) << 8)};
  for (size_t i = 0; i < data.size(); i++) {
    const int b = data[i];
    const int d = b < 128 ? b * b : -((b - 128) * (b - 128));
    int16_t &ch = v[mono ? 0 : i & 1];
    ch = (int16_t)(ch + d);
    if (mono) out.insert(out.end(), {ch, ch});
    else if (i & 1) out.insert(out.end(), {v[0], v[1]});
  }
  return out;
}

TEST_F(Cinematic, SoundChunksOfEverySizeArriveWhole) {
  std::vector<byte> ramp(65536);
  for (int i = 0; i < 65536; i++) ramp[i] = (byte)((i * 7 + (i >> 3)) & 0xff);
  struct soundCase {
    const char *name;
    int bytes;
    int start;
    bool mono;
  } cases[] = {{"mono20000.roq", 20000, 0x1234, true},
               {"mono65536.roq", 65536, 0xFEDC, true},
               {"stereo.roq", 1470, 0x4080, false}};
  for (const soundCase &c : cases) {
    g_samples.clear();
    g_rawCalls.clear();
    const int h = Play(c.name);
    Frame(h, 1);
    ASSERT_EQ(g_rawCalls.size(), 1u) << c.name;
    EXPECT_EQ(g_rawCalls[0].frames, c.mono ? c.bytes : c.bytes / 2) << c.name;
    EXPECT_EQ(g_samples, Dpcm(std::vector<byte>(ramp.begin(), ramp.begin() + c.bytes), c.start,
                              c.mono))
        << c.name;
  }
}

// ---------------------------------------------------------------- handles

TEST_F(Cinematic, HandlesByName) {
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  const int a = Play("packet.roq");
  EXPECT_NE(capture.text().find("CIN_PlayCinematic( video/packet.roq )\n"), std::string::npos);
  EXPECT_EQ(Play("packet.roq"), a);
  EXPECT_EQ(Play("video/packet.roq"), a);  // with a slash the name is the path
  const int system = CIN_PlayCinematic("packet.roq", 0, 0, 640, 480, CIN_SYSTEM | CIN_SILENT);
  EXPECT_NE(system, a);
  EXPECT_EQ(cls.state, CONN_CINEMATIC);
  CIN_StopHandle(system);
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);

  const int before = FreeHandles();
  EXPECT_EQ(CIN_PlayCinematic("missing.roq", 0, 0, 1, 1, 0), -1);
  EXPECT_NE(capture.text().find("play(missing.roq), ROQSize<=0\n"), std::string::npos);
  EXPECT_EQ(CIN_PlayCinematic("badid.roq", 0, 0, 1, 1, 0), -1);
  EXPECT_NE(capture.text().find("trFMV::play(), invalid RoQ ID\n"), std::string::npos);
  EXPECT_EQ(FreeHandles(), before);
  EXPECT_EQ(CIN_RunCinematic(-1), CIN_ENDED);
  EXPECT_EQ(CIN_RunCinematic(16), CIN_ENDED);
  EXPECT_EQ(CIN_StopHandle(7), CIN_ENDED);
}

void PlayOneMore(void *) { CIN_PlayCinematic("many.roq", 0, 0, 1, 1, CIN_SYSTEM); }

TEST_F(Cinematic, SeventeenthHandleIsADropError) {
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
    ASSERT_EQ(CIN_PlayCinematic("many.roq", 0, 0, 1, 1, CIN_SHADER | CIN_SYSTEM), i);
  }
  EXPECT_FALSE(dvtest::RunUnderRecoveryPoint(PlayOneMore, nullptr));
  EXPECT_EQ(dvtest::LastDropMessage(), "CIN_HandleForVideo: none free");
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
    cls.state = CONN_CINEMATIC;  // system handles stop only in the cinematic state
    EXPECT_EQ(CIN_StopHandle(i), CIN_ENDED);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  }
  EXPECT_EQ(FreeHandles(), MAX_VIDEO_HANDLES);
}

TEST_F(Cinematic, PausesAndTurns) {
  // a normal handle catches up 150 frames after 5 s; a shader cinematic skips the pause
  int h = Play("many.roq");
  Frame(h, 1);
  Frame(h, 1 + 150);
  EXPECT_EQ(cinTable[h].frameCount, 151);
  CIN_StopHandle(h);
  t0_ = dvtest::clockNow;
  h = Play("many.roq", CIN_SHADER);
  Frame(h, 1);
  Frame(h, 1 + 150);
  EXPECT_EQ(cinTable[h].frameCount, 1);
  CIN_StopHandle(h);

  // two handles run in turn each start again
  t0_ = dvtest::clockNow;
  const int a = Play("many.roq");
  const int b = Play("packet.roq");
  Frame(a, 3);
  EXPECT_EQ(cinTable[a].frameCount, -1);  // restarted from its beginning
  Frame(a, 6);
  EXPECT_EQ(cinTable[a].frameCount, 0);  // its info chunk starts its clock again
  Frame(a, 8);
  EXPECT_EQ(cinTable[a].frameCount, 2);
  Frame(b, 9);
  EXPECT_EQ(cinTable[b].frameCount, -1);
  EXPECT_EQ(cinTable[b].status, CIN_PLAYING);
  Frame(a, 10);
  EXPECT_EQ(cinTable[a].frameCount, -1);
}

TEST_F(Cinematic, InGameVideoOffUploadsTwiceThenFreezes) {
  Cvar_Set("r_inGameVideo", "0");
  const int h = Play("many.roq");
  std::string dirty;
  for (int k = 1; k <= 5; k++) {
    Frame(h, k);
    dvtest::ClearCallLog();
    CIN_UploadCinematic(h);
    const std::string line = dvtest::CallLog();
    dirty += line.substr(line.size() - 11, 1);  // the dirty flag before the hash
  }
  EXPECT_EQ(dirty, "11000");
  EXPECT_EQ(cinTable[h].frameCount, 2);
}

// ---------------------------------------------------------------- weak renderers

void WeakRenderer(int maxTexture) {
  RE_NullSetTestConfig(640, 480, maxTexture, 0);
  cls.lastVidRestart = 0;
  Console("vid_restart keep_window");
}

TEST_F(Cinematic, WeakRendererTakes256Pictures) {
  WeakRenderer(256);
  struct {
    const char *name;
    int w, hgt;
  } cases[] = {{"big512.roq", 512, 512}, {"w300.roq", 300, 288}};
  for (const auto &c : cases) {
    dvtest::PrintCapture capture;
    const int h = Play(c.name);
    EXPECT_NE(capture.text().find("HACK: approxmimating cinematic for Rage Pro or Voodoo\n"),
              std::string::npos);
    const byte *f = reinterpret_cast<const byte *>(Frame(h, 1));
    ASSERT_TRUE(f) << c.name;
    // the picture computed here: 2x2 averages of 512, point samples otherwise
    std::vector<byte> want(256 * 256 * 4);
    for (int y = 0; y < 256; y++) {
      for (int x = 0; x < 256 * 4; x++) {
        const int px = x / 4, k = x % 4;
        if (c.w == 512) {
          const byte *s = f + (2 * y * c.w + 2 * px) * 4 + k;
          want[y * 1024 + x] = (byte)((s[0] + s[4] + s[c.w * 4] + s[c.w * 4 + 4]) >> 2);
        } else {
          want[y * 1024 + x] = f[(y * c.w + px) * 4 + k];
        }
      }
    }
    dvtest::ClearCallLog();
    CIN_UploadCinematic(h);
    EXPECT_EQ(dvtest::CallLog(), "UploadCinematic " + std::to_string(c.w) + " " +
                                     std::to_string(c.hgt) + " 256 256 " + std::to_string(h) +
                                     " 1 " + Hash(want.data(), want.size()) + "\n");
    CIN_StopHandle(h);
  }
  WeakRenderer(2048);
}

// ---------------------------------------------------------------- the full-screen cinematic

TEST_F(Cinematic, CommandPlaysUntilTheEndThenNextmap) {
  ASSERT_EQ(cls.state, CONN_DISCONNECTED);
  Cvar_Set("nextmap", "set cin_after done");
  Console("cinematic packet.roq");
  EXPECT_EQ(cls.state, CONN_CINEMATIC);
  dvtest::ClearCallLog();
  for (int i = 0; i < 10 && cls.state == CONN_CINEMATIC; i++) dvtest::ClientFrame(40);
  EXPECT_NE(dvtest::CallLog().find("StretchRaw 0 0 640 480 16 16 "), std::string::npos);
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  Cbuf_Execute();
  EXPECT_STREQ(Cvar_VariableString("cin_after"), "done");
  EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
  EXPECT_EQ(FreeHandles(), MAX_VIDEO_HANDLES);
}

TEST_F(Cinematic, KeySkipEndsIt) {
  Console("cinematic many.roq");
  dvtest::ClientFrame(40);
  ASSERT_EQ(cls.state, CONN_CINEMATIC);
  SCR_EndClientCinematic();  // what Escape or a letter does
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  EXPECT_EQ(FreeHandles(), MAX_VIDEO_HANDLES);
}

TEST_F(Cinematic, HoldAndLoop) {
  // "end.roq" holds at its end with its last frame
  std::filesystem::copy_file(VideoDir() + "/packet.roq", VideoDir() + "/end.roq",
                             std::filesystem::copy_options::overwrite_existing);
  Console("cinematic end.roq");
  for (int i = 0; i < 10; i++) dvtest::ClientFrame(40);
  EXPECT_EQ(cls.state, CONN_CINEMATIC);
  dvtest::ClearCallLog();
  dvtest::ClientFrame(40);
  EXPECT_NE(dvtest::CallLog().find("StretchRaw 0 0 640 480 16 16"), std::string::npos);
  // a new "cinematic" ends the one playing; mode 2 loops
  Console("cinematic packet.roq 2");
  for (int i = 0; i < 10; i++) dvtest::ClientFrame(40);
  EXPECT_EQ(cls.state, CONN_CINEMATIC);
  SCR_EndClientCinematic();
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

// A looping stream broken before its first frame starts over on every try; the wait
// for the first frame ends at the first restart instead of reopening the file again
// and again.
int TickingClock() { return ++dvtest::clockNow; }  // a millisecond for every look
int StillClock() { return dvtest::clockNow; }

TEST_F(Cinematic, ABrokenLoopStopsTheFirstFrameWaitAtItsFirstRestart) {
  Cvar_Set("fs_debug", "1");
  for (const std::string name : {"oversizefirst.roq", "cutheader.roq"}) {
    const std::string opened = "FS_FOpenFileRead: video/" + name + " ";
    Sys_SetTestClock(TickingClock);
    const std::string out = Console("cinematic " + name + " 2");
    Sys_SetTestClock(StillClock);
    int opens = 0;
    for (size_t at = out.find(opened); at != std::string::npos; at = out.find(opened, at + 1)) {
      opens++;
    }
    EXPECT_EQ(opens, 2) << name;  // the play and one restart
    EXPECT_EQ(cls.state, CONN_CINEMATIC) << name;
    SCR_EndClientCinematic();
  }
  Cvar_Set("fs_debug", "0");
}

TEST_F(Cinematic, StreamWithoutAFrameLeavesTheClientDisconnected) {
  Console("cinematic noframe.roq");
  for (int i = 0; i < 3; i++) dvtest::ClientFrame(40);
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  EXPECT_EQ(FreeHandles(), MAX_VIDEO_HANDLES);
}

}  // namespace
