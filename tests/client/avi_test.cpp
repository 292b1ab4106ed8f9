// Video capture of a played demo: the AVI file against a header and a RIFF walk of the
// test's own (in python3), ffprobe's and ffmpeg's view of it, the split before 4 GiB,
// sound kept whole, write failures, and the encoder pipe started without a shell.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/cl_avi.h"
#include "client/cl_jpeg.h"
#include "renderer/renderer_standin.h"
#include "sound/sound.h"
#include "tests/client/client_env.h"

using cltest::Console;
using cltest::GameFrame;

namespace {

constexpr int kWidth = 62;  // rows of 186 bytes, padded to 188; even for the encoder
constexpr int kHeight = 20;

std::string Home(const std::string &relative) {
  return dvtest::ClientHome().str() + "/yxdv4/" + relative;
}


// Builds the expected header and walks the RIFF structure; prints one line of facts.
const char *kWalker = R"PY(
import struct, sys, hashlib
path, w, h, rate, audio, mjpg = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
d = open(path, 'rb').read()
out = []
def check(name, ok):
    if not ok: out.append('BAD ' + name)
check('riff size', struct.unpack_from('<I', d, 4)[0] == len(d) - 8)
movi = 314 if audio else 212
check('movi tag', d[movi:movi+4] == b'LIST' and d[movi+8:movi+12] == b'movi')
moviSize = struct.unpack_from('<I', d, movi + 4)[0]
at = movi + 12
chunks = []
while d[at:at+4] in (b'00dc', b'01wb'):
    n = struct.unpack_from('<I', d, at + 4)[0]
    chunks.append((d[at:at+4], at, n))
    if n & 1: check('pad byte', d[at + 8 + n] == 0)
    at += 8 + n + (n & 1)
check('movi size', moviSize == at - movi - 8)
check('idx1', d[at:at+4] == b'idx1')
count = struct.unpack_from('<I', d, at + 4)[0] // 16
check('index count', count == len(chunks))
for i, (tag, pos, n) in enumerate(chunks):
    e = struct.unpack_from('<4sIII', d, at + 8 + 16 * i)
    check('index entry %d' % i, e == (tag, 0x10 if tag == b'00dc' else 0, pos - movi - 8, n))
check('index end', at + 8 + 16 * count == len(d))
check('first offset', not chunks or chunks[0][1] - movi - 8 == 4)
video = [c for c in chunks if c[0] == b'00dc']
sound = [c for c in chunks if c[0] == b'01wb']
maxrec = max([c[2] for c in video] or [0])
# the header as it should be, built here
ss = 4
hd = b'RIFF' + struct.pack('<I', len(d) - 8) + b'AVI ' + b'LIST' + struct.pack('<I', movi - 20) + b'hdrl'
hd += b'avih' + struct.pack('<I', 56) + struct.pack('<IIIIIIIIII', 1000000 // rate, maxrec * rate, 0, 0x110, len(video), 0, 2 if audio else 1, maxrec, w, h) + b'\0' * 16
hd += b'LIST' + struct.pack('<I', 116) + b'strl' + b'strh' + struct.pack('<I', 56) + b'vids'
hd += (b'MJPG' if mjpg else b'\0' * 4) + struct.pack('<IIIIIIIIIIHHHH', 0, 0, 0, 1, rate, 0, len(video), maxrec, 0xFFFFFFFF, 0, 0, 0, w, h)
hd += b'strf' + struct.pack('<IIiiHH', 40, 40, w, h, 1, 24) + (b'MJPG' if mjpg else b'\0' * 4)
hd += struct.pack('<I', w * h if mjpg else w * h * 3) + b'\0' * 16
if audio:
    arate, ch, bits = 22050, 2, 16
    sbytes = sum(c[2] for c in sound)
    hd += b'LIST' + struct.pack('<I', 94) + b'strl' + b'strh' + struct.pack('<I', 56) + b'auds'
    hd += struct.pack('<IIIIIIIIIIIHHHH', 0, 0, 0, 0, ss, arate * ss, 0, sbytes // ss, 0, 0xFFFFFFFF, ss, 0, 0, 0, 0)
    hd += b'strf' + struct.pack('<IHHIIHHH', 18, 1, ch, arate, arate * ss, ss, bits, 0)
hd += b'LIST' + struct.pack('<I', moviSize) + b'movi'
check('header length %d' % len(hd), len(hd) == (326 if audio else 224))
check('header bytes', d[:len(hd)] == hd)
sbytes = b''.join(d[p+8:p+8+n] for t, p, n in sound)
out.append('video %d sound %d soundmd5 %s' % (len(video), len(sound), hashlib.md5(sbytes).hexdigest()))
if mjpg:
    out.append('jpegs ' + ' '.join(hashlib.md5(d[p+8:p+8+n]).hexdigest() for t, p, n in video))
print('\n'.join(out))
)PY";

std::string Walk(const std::string &file, int rate, bool audio, bool mjpg) {
  const std::string script = dvtest::ClientHome().str() + "/walk.py";
  FILE *f = fopen(script.c_str(), "w");
  fputs(kWalker, f);
  fclose(f);
  return cltest::Shell("python3 " + script + " '" + file + "' " + std::to_string(kWidth) + " " +
             std::to_string(kHeight) + " " + std::to_string(rate) + " " + (audio ? "1" : "0") +
             " " + (mjpg ? "1" : "0"));
}

// What ffprobe says of the video stream: codec, size, frame rate, frames decoded.
std::string Probe(const std::string &file) {
  return cltest::Shell(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + file + "'");
}

std::string Md5Hex(const std::string &bytes) {
  const std::string path = dvtest::ClientHome().str() + "/md5.bin";
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return cltest::Shell("md5sum '" + path + "'").substr(0, 32);
}

// The synthetic frame as ffmpeg gives it out: rgb24, top row first.
std::string TopDownFrame(int frame) {
  std::vector<byte> rgb((size_t)kWidth * kHeight * 3);
  RE_NullVideoPicture(frame, kWidth, kHeight, rgb.data());
  std::string out;
  for (int y = kHeight - 1; y >= 0; y--) {
    out.append((const char *)rgb.data() + (size_t)y * kWidth * 3, (size_t)kWidth * 3);
  }
  return out;
}

// The sample pattern the sound stand-in hands over for video frame i.
std::string SoundBlock(int i, int bytes) {
  std::string s((size_t)bytes, 0);
  for (int k = 0; k < bytes; k++) s[k] = (char)(k * 7 + i * 13 + (k >> 8));
  return s;
}

class Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cltest::RestartRenderer(kWidth, kHeight);
    Console("map sample");
    for (int i = 0; i < 300 && cls.state != CONN_ACTIVE; i++) GameFrame(16);
    ASSERT_EQ(cls.state, CONN_ACTIVE);
    Console("record capture");
    for (int i = 0; i < 400; i++) GameFrame(16);
    Console("stoprecord");
    Console("disconnect");
    GameFrame(16);
  }
  static void TearDownTestSuite() {
    // the next tests find the client as it starts: no server name, the usual window
    cls.servername[0] = 0;
    cltest::RestartRenderer(640, 480);
  }
  void SetUp() override {
    saved = dma;
    // the sound stand-in's device: 22050 Hz, stereo, 16-bit
    dma.channels = 2;
    dma.samplebits = 16;
    dma.speed = 22050;
    dma.isfloat = 0;
    Console("set s_initsound 0");
    Console("set cl_aviMotionJpeg 0");
    Console("set cl_aviFrameRate 25");
  }
  void TearDown() override {
    Console("stopvideo");
    Console("disconnect");
    GameFrame(16);
    dma = saved;
    Console("set s_initsound 1");
  }
  // Plays the demo to where it is active and runs the command.
  std::string Start(const std::string &command) {
    std::string out = Console("demo capture");
    for (int i = 0; i < 100 && cls.state != CONN_ACTIVE; i++) out += GameFrame(16);
    EXPECT_EQ(cls.state, CONN_ACTIVE) << out;
    out += Console(command);
    return out;
  }
  // Frames of the capture; with sound, each hands over the frame's share of samples.
  std::string Frames(int count, int soundBytes = 0) {
    std::string out;
    for (int i = 0; i < count; i++) {
      out += GameFrame(16);
      if (soundBytes) {
        const std::string block = SoundBlock(fed.size(), soundBytes);
        // the mixer hands a region that passes the ring's end over in two calls
        CL_WriteAviAudio((const byte *)block.data(), soundBytes / 3);
        CL_WriteAviAudio((const byte *)block.data() + soundBytes / 3, soundBytes - soundBytes / 3);
        fed.push_back(block);
      }
    }
    return out;
  }
  std::string FedMd5() {
    std::string all;
    for (const std::string &b : fed) all += b;
    return Md5Hex(all);
  }
  dmaBuffer_t saved;
  std::vector<std::string> fed;
};

TEST_F(Capture, RawFramesWithoutSoundMatchTheirHeaderAndDecodeToTheSyntheticPictures) {
  const int first = RE_NullVideoFramesTaken();
  Start("video raw");
  ASSERT_TRUE(CL_AviCapturing());
  EXPECT_FALSE(CL_StartAvi("videos/other.avi", false));
  Frames(6);
  EXPECT_TRUE(CL_StopAvi());
  EXPECT_FALSE(CL_StopAvi());
  const std::string file = Home("videos/raw.avi");
  EXPECT_FALSE(std::filesystem::exists(file + ".index.dat"));
  const std::string walk = Walk(file, 25, false, false);
  EXPECT_EQ(walk.find("BAD"), std::string::npos) << walk;
  EXPECT_NE(walk.find("video 6 sound 0"), std::string::npos) << walk;
  EXPECT_EQ(Probe(file), "rawvideo,62,20,25/1,6\n");
  const std::string md5 = cltest::Shell("ffmpeg -v error -i '" + file + "' -f framemd5 -pix_fmt rgb24 -");
  for (int i = 0; i < 6; i++) {
    EXPECT_NE(md5.find(Md5Hex(TopDownFrame(first + i))), std::string::npos) << i << "\n" << md5;
  }
}

TEST_F(Capture, SoundChunksHoldExactlyTheSamplesTheMixerPassed) {
  Console("set s_initsound 1");
  Start("video sound");
  // 22050 Hz stereo 16-bit at 25 frames: 3528 bytes a frame
  Frames(8, 3528);
  Console("stopvideo");
  const std::string walk = Walk(Home("videos/sound.avi"), 25, true, false);
  EXPECT_EQ(walk.find("BAD"), std::string::npos) << walk;
  EXPECT_NE(walk.find("video 8 sound 8 soundmd5 " + FedMd5()), std::string::npos) << walk;
}

TEST_F(Capture, BelowFourFramesASecondEverySampleIsKept) {
  Console("set s_initsound 1");
  Console("set cl_aviFrameRate 2");
  Start("video slow");
  // 44100 bytes a second at 2 frames: each frame's 44100 bytes fill the buffer, and a
  // few more make it overflow
  Frames(3, 44102);
  Console("stopvideo");
  const std::string walk = Walk(Home("videos/slow.avi"), 2, true, false);
  EXPECT_EQ(walk.find("BAD"), std::string::npos) << walk;
  EXPECT_NE(walk.find("soundmd5 " + FedMd5()), std::string::npos) << walk;
}

TEST_F(Capture, MotionJpegFramesAreTheJpegsOfTheSyntheticPictures) {
  Console("set cl_aviMotionJpeg 1");
  const int first = RE_NullVideoFramesTaken();
  Start("video mjpeg");
  Frames(4);
  Console("stopvideo");
  const std::string file = Home("videos/mjpeg.avi");
  const std::string walk = Walk(file, 25, false, true);
  EXPECT_EQ(walk.find("BAD"), std::string::npos) << walk;
  std::vector<byte> rgb((size_t)kWidth * kHeight * 3), jpeg((size_t)kWidth * kHeight * 3);
  std::vector<std::string> jpegs;
  for (int i = 0; i < 4; i++) {
    RE_NullVideoPicture(first + i, kWidth, kHeight, rgb.data());
    const int n = JPG_SaveToBuffer(jpeg.data(), (int)jpeg.size(), 90, kWidth, kHeight, rgb.data(), 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(walk.find(Md5Hex(std::string((const char *)jpeg.data(), n))), std::string::npos) << i;
    jpegs.push_back(std::string((const char *)jpeg.data(), n));
  }
  // ffmpeg decodes each frame of the file as it decodes that picture's JPEG alone
  const std::string md5 = cltest::Shell("ffmpeg -v error -i '" + file + "' -f framemd5 -");
  for (size_t i = 0; i < jpegs.size(); i++) {
    const std::string one = dvtest::ClientHome().str() + "/one.jpg";
    dvtest::ClientHome().write("one.jpg", jpegs[i]);
    const std::string alone = cltest::Shell("ffmpeg -v error -i '" + one + "' -f framemd5 -");
    const size_t hash = alone.find_last_of(' ');
    ASSERT_NE(hash, std::string::npos) << alone;
    EXPECT_NE(md5.find(alone.substr(hash + 1, 32)), std::string::npos) << i << "\n" << md5;
  }
  EXPECT_EQ(Probe(file), "mjpeg,62,20,25/1,4\n");
}

TEST_F(Capture, ACaptureNearFourGigabytesGoesOnInTheNextNumberedFile) {
  Console("set s_initsound 1");
  Start("video big");
  Frames(2, 3528);
  CL_AviSetTestFileSize(0xFFFFFFFFu - 4000);
  // the frame that would pass 4 GiB is dropped; the next ones go to "big-01.avi"
  Frames(4, 3528);
  Console("stopvideo");
  const std::string first = dvtest::ClientHome().read("yxdv4/videos/big.avi");
  ASSERT_GE(first.size(), 8u);
  uint32_t riff;
  memcpy(&riff, first.data() + 4, 4);
  EXPECT_GT(riff, 0xFFFFF000u);  // counted on, never wrapped
  const std::string walk = Walk(Home("videos/big-01.avi"), 25, true, false);
  EXPECT_EQ(walk.find("BAD"), std::string::npos) << walk;
  EXPECT_NE(walk.find("video 3 "), std::string::npos) << walk;
}

TEST_F(Capture, RefusalsAndWriteFailuresLeaveTheClientRunning) {
  // no demo playing
  EXPECT_EQ(Console("video x"), "The video command can only be used when playing back demos\n");
  // a renderer that never set a capture size
  Start("stopvideo");
  const int32_t w = cls.captureWidth;
  cls.captureWidth = 0;
  EXPECT_NE(Console("video nosize").find("capture size"), std::string::npos);
  EXPECT_FALSE(CL_AviCapturing());
  cls.captureWidth = w;
  // writes into a full device fail
  std::filesystem::create_directories(Home("videos"));
  std::filesystem::create_symlink("/dev/full", Home("videos/full.avi"));
  Console("video full");
  ASSERT_TRUE(CL_AviCapturing());
  std::string out = Frames(3);
  EXPECT_NE(out.find("Failed to write avi file"), std::string::npos) << out;
  EXPECT_FALSE(CL_AviCapturing());
  out = GameFrame(16);
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(Capture, ThePipeFeedsFfmpegWithoutAShell) {
  Start("video-pipe clip.mp4");
  ASSERT_TRUE(CL_AviCapturing());
  Frames(5);
  const std::string out = Console("stopvideo");
  EXPECT_NE(out.find("Wrote 5:0 frames to pipe:videos/clip.mp4\n"), std::string::npos) << out;
  const std::string probe = cltest::Shell("ffprobe -v error -count_frames -show_entries "
                                "stream=codec_name,nb_read_frames -of csv=p=0 '" +
                                Home("videos/clip.mp4") + "'");
  EXPECT_EQ(probe, "h264,5\n");
  EXPECT_TRUE(std::filesystem::exists(Home("videos/clip.mp4-log.txt")));
  Console("disconnect");
  GameFrame(16);

  // option texts that could reach other files are refused
  for (const char *bad : {"-f mp4 | cat", "-y & x", "-i >x", "-i a::b", "-i ../x", "-i ..\\x"}) {
    Console(std::string("set cl_aviPipeFormat \"") + bad + "\"");
    const std::string refused = Start("video-pipe refused");
    EXPECT_NE(refused.find(std::string("^3Invalid pipe format: ") + bad + "\n"), std::string::npos)
        << refused;
    EXPECT_FALSE(CL_AviCapturing());
    Console("disconnect");
    GameFrame(16);
  }
  // shell syntax in the options or the name runs nothing
  const std::string marker = Home("videos/x");
  Console("set cl_aviPipeFormat \"-vcodec libx264 ; touch " + marker + " $(touch " + marker +
          ")\"");
  Start("video-pipe \"a;touch x$(touch x)\"");
  Frames(2);
  Console("stopvideo");
  Console("disconnect");
  GameFrame(16);
  Console("set cl_aviPipeFormat -vcodec libx264");
  Start("stopvideo");
  if (CL_StartAvi("videos/q\"uote;touch x.mp4", true)) {
    Frames(1);
    Console("stopvideo");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists("x"));
  Console("disconnect");
  GameFrame(16);

  // an encoder that ends at once: the writes fail and the drop error follows
  Console("set cl_aviPipeFormat -no-such-option");
  Start("video-pipe gone");
  std::string dropped;
  for (int i = 0; i < 100 && CL_AviCapturing(); i++) {
    dropped += Frames(1);
    usleep(20000);
  }
  EXPECT_NE(dropped.find("Failed to write avi file"), std::string::npos) << dropped;
  EXPECT_FALSE(CL_AviCapturing());
  Cvar_Set("cl_aviPipeFormat", Cvar_Get("cl_aviPipeFormat", "", 0)->resetString);
}

}  // namespace
