// WAV files as our writer and Python's wave module write them, whole and streamed,
// the codec's choice of file name, and the message of every broken file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sound/sound_env.h"

namespace {

using sndtest::WriteGameFile;
using wavwriter::Chunk;
using wavwriter::Spec;

// The bytes stay empty when ok is false.
struct Loaded {
  bool ok = false;
  soundInfo_t info{};
  std::string bytes;
};

Loaded LoadWhole(const std::string &name) {
  Loaded out;
  void *data = S_LoadSoundFile(name.c_str(), &out.info);
  if (data) {
    out.ok = true;
    // The samples are copied out by length, since they may contain zero bytes, and the buffer is
    // then given back to the hunk's temporary memory at once.
    out.bytes.assign(static_cast<const char *>(data), out.info.size);
    Hunk_FreeTempMemory(data);
  }
  return out;
}

// Reads a stream to its end in pieces of the given sizes, round and round.
Loaded LoadStreamed(const std::string &name, const std::vector<int> &pieces) {
  Loaded out;
  soundStream_t *stream = S_OpenSoundStream(name.c_str());
  if (!stream) {
    return out;
  }
  out.ok = true;
  // Copied now because the stream is closed before the result is returned.
  out.info = stream->info;
  char buffer[4096];
  for (size_t i = 0;; i++) {
    // The read is not told the buffer's size, so no piece may be larger than 4096; the largest one
    // used here is 4095.
    const int got = S_ReadSoundStream(stream, pieces[i % pieces.size()], buffer);
    if (got <= 0) {
      break;
    }
    out.bytes.append(buffer, got);
  }
  EXPECT_EQ(S_ReadSoundStream(stream, 100, buffer), 0);  // past the end: nothing
  S_CloseSoundStream(stream);
  return out;
}

// The directory object lives until the function returns, so the script is still on disk while
// Python runs. Only standard output is collected. If the pipe cannot be opened the result is
// empty, and the caller's comparisons then fail on their zeros.
std::string RunPython(const std::string &script) {
  dvtest::TempDir dir;
  dir.write("peer.py", script);
  const std::string command = "python3 " + dir.str() + "/peer.py";
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    return "";
  }
  std::string out;
  char line[1024];
  while (fgets(line, sizeof(line), p)) {
    out += line;
  }
  EXPECT_EQ(pclose(p), 0) << out;
  return out;
}

struct GoodCase {
  int rate, bits, channels, frames, fmtExtra;
  std::vector<Chunk> before;
};

TEST(SoundWav, OurFilesAndPythonsGiveTheSameSound) {
  // The last two rows put extra bytes in the format chunk and further chunks ahead of the data,
  // one of them of odd length, which the reader has to step over.
  const std::vector<GoodCase> cases = {
      {22050, 16, 1, 1000, 0, {}},
      {11025, 8, 1, 777, 0, {}},
      {44100, 16, 2, 513, 0, {}},
      {48000, 8, 2, 100, 0, {}},
      {8000, 16, 1, 33, 2, {{"LIST", "INFOISFT\x05\0\0\0dvwr\0", -1}}},
      {22050, 16, 2, 400, 24, {{"fact", std::string("\x90\x01\0\0", 4), -1}, {"odd ", "abc", -1}}},
  };
  // All cases share one script, so Python starts once. Each case prints one line of five words,
  // read back below in the same order.
  std::ostringstream py;
  py << "import wave\n";
  for (size_t i = 0; i < cases.size(); i++) {
    const GoodCase &c = cases[i];
    Spec spec;
    spec.rate = c.rate;
    spec.bits = c.bits;
    spec.channels = c.channels;
    spec.fmtExtra = c.fmtExtra;
    spec.before = c.before;
    // The seed is fixed for each case, so the second loop can rebuild the same samples instead of
    // keeping them.
    const std::vector<int> samples = wavwriter::Noise(spec, c.frames, 17 + (uint32_t)i, 0.8);
    const std::string raw = wavwriter::Encode(spec, samples);
    const std::string base = sndtest::GameDir() + "/sound/peer/" + std::to_string(i);
    // Python wraps these bytes in a file of its own and also compares them with what it reads from
    // ours.
    WriteGameFile("sound/peer/" + std::to_string(i) + ".raw", raw);
    WriteGameFile("sound/peer/" + std::to_string(i) + "_ours.wav", wavwriter::Wav(spec, samples));
    py << "raw = open('" << base << ".raw', 'rb').read()\n"
       << "w = wave.open('" << base << "_py.wav', 'wb')\n"
       << "w.setnchannels(" << c.channels << "); w.setsampwidth(" << c.bits / 8
       << "); w.setframerate(" << c.rate << ")\n"
       << "w.writeframes(raw); w.close()\n"
       << "r = wave.open('" << base << "_ours.wav', 'rb')\n"
       << "print(r.getnchannels(), r.getsampwidth(), r.getframerate(), r.getnframes(), "
          "r.readframes(r.getnframes()) == raw)\n";
  }
  std::istringstream peer(RunPython(py.str()));
  for (size_t i = 0; i < cases.size(); i++) {
    const GoodCase &c = cases[i];
    // Python reads our file as we wrote it
    int channels = 0, width = 0, rate = 0, frames = 0;
    std::string same;
    peer >> channels >> width >> rate >> frames >> same;
    EXPECT_EQ(channels, c.channels) << i;
    EXPECT_EQ(width, c.bits / 8) << i;
    EXPECT_EQ(rate, c.rate) << i;
    EXPECT_EQ(frames, c.frames) << i;
    EXPECT_EQ(same, "True") << i;

    // The rate is left out of the rebuilt spec, so this relies on the noise and its encoding not
    // depending on it.
    Spec spec;
    spec.bits = c.bits;
    spec.channels = c.channels;
    const std::string raw = wavwriter::Encode(spec, wavwriter::Noise(spec, c.frames, 17 + (uint32_t)i, 0.8));
    const std::string stem = "sound/peer/" + std::to_string(i);
    // The second file exists only because the script has already run; loading it before RunPython
    // would fail.
    for (const std::string &file : {stem + "_ours.wav", stem + "_py.wav"}) {
      // Odd piece sizes cut through samples and frames, and the joined bytes must still equal
      // those of the whole load.
      for (const Loaded &l : {LoadWhole(file), LoadStreamed(file, {7, 13, 1, 4095}),
                              LoadStreamed(file, {333})}) {
        ASSERT_TRUE(l.ok) << file;
        EXPECT_EQ(l.info.rate, c.rate) << file;
        EXPECT_EQ(l.info.width, c.bits / 8) << file;
        EXPECT_EQ(l.info.channels, c.channels) << file;
        EXPECT_EQ(l.info.samples, c.frames) << file;
        EXPECT_EQ(l.info.size, (int)raw.size()) << file;
        // The offset is 0 because the returned buffer begins with the samples, with no header in
        // front of them.
        EXPECT_EQ(l.info.dataofs, 0) << file;
        // Compared inside EXPECT_TRUE, so a mismatch names the file instead of printing the raw
        // bytes.
        EXPECT_TRUE(l.bytes == raw) << file;
      }
    }
  }
}

struct BrokenCase {
  const char *what;
  Spec spec;
  const char *messages;  // before the codec's "Failed to load"
};

// Lets a table row start from a valid spec and spoil a single field. The lambdas capture nothing,
// which is what allows them to convert to a plain function pointer.
Spec With(void (*change)(Spec &)) {
  Spec s;
  change(s);
  return s;
}

TEST(SoundWav, BrokenFilesAreRefusedWithTheirMessage) {
  // Only the whole load adds this line; opening the same file as a stream goes straight from the
  // specific message to the codec's warning.
  const char kFormat[] = "^1ERROR: Incorrect/unsupported format in \"sound/bad/file.wav\"\n";
  // Rows with an empty message are refused without a reason of their own. The two bad chunk
  // lengths are 0x80000000, negative as a 32-bit int, and 0x7fffffff, which leads past the end of
  // the file. Both report the "data" chunk, not "fmt", because the format was found before the bad
  // chunk was met.
  const std::vector<BrokenCase> cases = {
      {"no fmt", With([](Spec &s) { s.withFmt = false; }),
       "^1ERROR: Couldn't find \"fmt\" chunk\n"},
      {"no data", With([](Spec &s) { s.withData = false; }),
       "^1ERROR: Couldn't find \"data\" chunk\n"},
      {"4 bits", With([](Spec &s) { s.bits = 4; }),
       "^1ERROR: Less than 8 bit sound is not supported\n"},
      {"no channels", With([](Spec &s) { s.channels = 0; }), ""},
      {"3 channels", With([](Spec &s) { s.channels = 3; }), ""},
      {"24 bits", With([](Spec &s) { s.bits = 24; }), ""},
      {"12 bits", With([](Spec &s) { s.bits = 12; }), ""},
      {"rate 0", With([](Spec &s) { s.rate = 0; }), ""},
      {"rate 192001", With([](Spec &s) { s.rate = 192001; }), ""},
      {"short fmt", With([](Spec &s) { s.fmtLength = 14; }), ""},
      {"negative chunk", With([](Spec &s) { s.before = {{"junk", "", 0x80000000LL}}; }),
       "^3WARNING: Negative chunk length\n^1ERROR: Couldn't find \"data\" chunk\n"},
      {"huge chunk", With([](Spec &s) { s.before = {{"junk", "", 0x7fffffff}}; }),
       "^1ERROR: Couldn't find \"data\" chunk\n"},
  };
  for (const BrokenCase &c : cases) {
    WriteGameFile("sound/bad/file.wav", wavwriter::Wav(c.spec, std::vector<int>(40, 0)));
    dvtest::PrintCapture capture;
    EXPECT_FALSE(LoadWhole("sound/bad/file.wav").ok) << c.what;
    EXPECT_EQ(capture.text(), std::string(c.messages) + kFormat +
                                  "^3WARNING: Failed to load sound sound/bad/file.wav!\n")
        << c.what;
    // Cleared so that the streamed attempt is compared with its own messages alone.
    capture.clear();
    EXPECT_FALSE(LoadStreamed("sound/bad/file.wav", {100}).ok) << c.what;
    EXPECT_EQ(capture.text(),
              std::string(c.messages) + "^3WARNING: Failed to open sound sound/bad/file.wav!\n")
        << c.what;
  }
  // a file that is not there is only the codec's warning
  dvtest::PrintCapture capture;
  EXPECT_FALSE(LoadWhole("sound/bad/none.wav").ok);
  EXPECT_EQ(capture.text(), "^3WARNING: Failed to load sound sound/bad/none.wav!\n");
}

TEST(SoundWav, TheRatesAtTheEdgesLoad) {
  // The lowest and highest rates accepted; 0 and 192001 are among the broken files above.
  for (int rate : {1, 192000}) {
    Spec spec;
    spec.rate = rate;
    WriteGameFile("sound/edge/rate.wav", wavwriter::Wav(spec, std::vector<int>(10, 5)));
    const Loaded l = LoadWhole("sound/edge/rate.wav");
    ASSERT_TRUE(l.ok) << rate;
    EXPECT_EQ(l.info.rate, rate);
    EXPECT_EQ(l.info.samples, 10);
  }
}

TEST(SoundWav, DataClaimedPastTheEndGivesWhatTheFileHoldsInWholeFrames) {
  Spec spec;
  spec.channels = 2;
  // The header claims 100000 bytes, but 30 stereo 16-bit frames are 120. With the extra byte the
  // file holds 121, which is cut back to 30 whole frames.
  spec.dataLength = 100000;
  std::string file = wavwriter::Wav(spec, wavwriter::Ramp(spec, 30, 1, 1));
  file.push_back('\x7f');  // half a sample more
  WriteGameFile("sound/trunc/past.wav", file);
  // Reads of 9 bytes do not divide 120, so the stream must end with a short read of 3.
  for (const Loaded &l : {LoadWhole("sound/trunc/past.wav"), LoadStreamed("sound/trunc/past.wav", {9})}) {
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.info.samples, 30);
    EXPECT_EQ(l.info.size, 120);
    EXPECT_TRUE(l.bytes == wavwriter::Encode(spec, wavwriter::Ramp(spec, 30, 1, 1)));
  }
}

TEST(SoundWav, AStreamReportsOnlyTheBytesTheFileGave) {
  Spec spec;
  const std::string file = wavwriter::Wav(spec, wavwriter::Ramp(spec, 100000, 0, 0));
  WriteGameFile("sound/trunc/shrinks.wav", file);
  soundStream_t *stream = S_OpenSoundStream("sound/trunc/shrinks.wav");
  ASSERT_NE(stream, nullptr);
  // 100000 mono frames of two bytes each.
  EXPECT_EQ(stream->info.size, 200000);
  // the file loses 50000 bytes of its data while the stream is open
  std::filesystem::resize_file(sndtest::GameDir() + "/sound/trunc/shrinks.wav", file.size() - 50000);
  std::vector<char> buffer(30000);
  int total = 0;
  // The 150000 bytes left take five full reads, and the sixth gives 0 and ends the loop although
  // the size noted at opening promised more.
  for (int got; (got = S_ReadSoundStream(stream, 30000, buffer.data())) > 0;) {
    total += got;
  }
  EXPECT_EQ(total, 150000);
  // The position counts bytes delivered, not bytes asked for; counting the six requests would give
  // 180000.
  EXPECT_EQ(stream->pos, 150000);
  S_CloseSoundStream(stream);
}

TEST(SoundWav, NamesFindTheirWavFile) {
  const Spec spec;
  const std::string bytes = wavwriter::Wav(spec, std::vector<int>(8, 1));
  WriteGameFile("sound/names/plain.wav", bytes);
  // An extension other than .wav counts as part of the name, so "other.ogg" is found with .wav
  // added.
  WriteGameFile("sound/names/other.ogg.wav", bytes);
  dvtest::PrintCapture capture;
  EXPECT_TRUE(LoadWhole("sound/names/plain").ok);
  // The codec passes the name on in the letter case it was given, and the case-sensitive file
  // system has no such file.
  EXPECT_TRUE(LoadWhole("sound/names/PLAIN.wav").ok == false);
  EXPECT_TRUE(LoadWhole("sound/names/other.ogg").ok);
  // The one warning belongs to the failed name; the two loads that had to find their extension
  // print nothing.
  EXPECT_EQ(capture.text(), "^3WARNING: Failed to load sound sound/names/PLAIN.wav!\n");
}

}  // namespace
