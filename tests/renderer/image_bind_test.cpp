// Binding images, cinematic frames into scratch images, the image overview and the
// debug polygons, as the recording back end sees them.
#include "renderer/rf_image.h"
#include "tests/renderer/rf_fixture.h"

namespace {

using rftest::RendererTest;

// Each test begins with a running renderer and empty logs, calls the image code directly or
// through the export, and compares the text of the recorded back-end calls. Direct calls show in
// the log at once, while pictures queued through the export show when their frame ends.
class ImageBindTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Start();
    Frame();  // the settings registration left changed are applied
    recbackend::Rec().calls.clear();
    recbackend::Rec().uploads.clear();
  }
  // A picture of w x h RGBA pixels with every byte 77; the tests look at sizes and calls, not at
  // its content.
  std::vector<byte> Frame256(int w, int h) { return std::vector<byte>((size_t)w * h * 4, 77); }
};

TEST_F(ImageBindTest, BindingRecordsTheFrameAndPicksTheUnitsSlot) {
  {
    dvtest::PrintCapture capture;
    // A null image warns and binds the default image instead, which is then marked as used in this
    // frame.
    GL_Bind(nullptr);
    EXPECT_EQ(capture.text(), "^3GL_Bind: NULL image\n");
  }
  EXPECT_EQ(trImages.defaultImage->frameUsed, tr.frameCount);
  // The descriptor slot is the texture unit plus 2: unit 0 gave slot 2, unit 1 gives slot 3.
  GL_SelectTexture(1);
  GL_Bind(trImages.whiteImage);
  // From here a bind takes the dlight image in place of the one asked for.
  Set("r_nobind", "1");
  GL_Bind(trImages.whiteImage);
  EXPECT_EQ(recbackend::Log(), "BindDescriptor 2 *default\nBindDescriptor 3 *white\nBindDescriptor 3 *dlight\n");
  EXPECT_EQ(CatchDrop([] { GL_SelectTexture(2); }), "GL_SelectTexture: unit = 2");
  EXPECT_EQ(CatchDrop([] { GL_SelectTexture(-1); }), "GL_SelectTexture: unit = -1");
  // A refused unit must leave the selection alone, so it is still 1.
  EXPECT_EQ(trImages.currentTextureUnit, 1);
}

TEST_F(ImageBindTest, CinematicFramesUploadIntoScratchImages) {
  std::vector<byte> small = Frame256(256, 256), wide = Frame256(512, 256);
  EXPECT_EQ(CatchDrop([&] { re->StretchRaw(0, 0, 640, 480, 320, 240, small.data(), 0, qtrue); }),
            "RE_StretchRaw(): size not a power of 2: 320 by 240");
  EXPECT_TRUE(recbackend::Rec().calls.empty());
  re->BeginFrame(0);
  re->StretchRaw(0, 0, 640, 480, 256, 256, small.data(), 0, qtrue);
  const renderCmdBuffer_t &list = rl.frame->commands;
  // The command just queued ends at list.used, so it starts one command size before that.
  const stretchPicCommand_t *cmd =
      (const stretchPicCommand_t *)(list.cmds + list.used - sizeof(stretchPicCommand_t));
  ASSERT_EQ(cmd->commandId, RC_STRETCH_PIC);
  EXPECT_STREQ(cmd->shader->name, "<cinematic>");
  // The texture coordinates are drawn in by half a texel at each edge, 0.5 / 256 here, which keeps
  // filtering from reaching past the picture's border.
  EXPECT_FLOAT_EQ(cmd->s1, 0.5f / 256);
  EXPECT_FLOAT_EQ(cmd->t1, 0.5f / 256);
  EXPECT_FLOAT_EQ(cmd->s2, 1.0f - 0.5f / 256);
  EXPECT_FLOAT_EQ(cmd->w, 640.0f);
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(recbackend::Calls("CreateImage"), (std::vector<std::string>{"CreateImage *scratch0 256 256 format 37 levels 1"}));
  EXPECT_EQ(recbackend::Calls("Upload").size(), 2u);  // made from the frame, then the dirty frame
  const std::vector<std::string> drawn = recbackend::Calls("DrawBatch");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].substr(0, 39), "DrawBatch <cinematic> 4 6 [0 0 640 480 ");
  EXPECT_EQ(trImages.scratchImages[0]->flags, 0x184);
  EXPECT_EQ(trImages.cinematicImage, trImages.scratchImages[0]);

  // A new size re-creates the image and uploads although the frame is clean.
  recbackend::Rec().calls.clear();
  recbackend::Rec().uploads.clear();
  // Passed as clean, yet it must upload, since the image of the new size has no content. The old
  // image is destroyed before its successor of the same name is created.
  re->UploadCinematic(0, 0, 512, 256, wide.data(), 0, qfalse);
  EXPECT_EQ(recbackend::Log(),
            "BindDescriptor 2 *scratch0\nDestroyImage *scratch0\n"
            "CreateImage *scratch0 512 256 format 37 levels 1\n"
            "UploadImageData *scratch0 0 0 512 256 mipmap 0 bpt 4\n");
  EXPECT_EQ(trImages.scratchImages[0]->uploadWidth, 512);
  // The same size and a clean frame: bound, nothing uploaded, the last frame still drawn.
  recbackend::Rec().calls.clear();
  Frame([&] { re->StretchRaw(0, 0, 64, 64, 512, 256, wide.data(), 0, qfalse); });
  EXPECT_TRUE(recbackend::Calls("Upload").empty());
  EXPECT_EQ(recbackend::Calls("BindDescriptor").size(), 1u);
  EXPECT_EQ(recbackend::Calls("DrawBatch").size(), 1u);
  // Another slot has a scratch image of its own.
  re->UploadCinematic(0, 0, 8, 8, small.data(), 15, qfalse);
  // Slot 15 is the highest one accepted.
  EXPECT_STREQ(trImages.scratchImages[15]->name, "*scratch15");
}

TEST_F(ImageBindTest, CinematicSlotsAndSizesFromTheMovieAreChecked) {
  std::vector<byte> pic = Frame256(8, 8);
  // The slot picks an entry of the scratch image array, so both ends are tried: 16 just past it
  // and -1 before it.
  EXPECT_EQ(CatchDrop([&] { re->UploadCinematic(0, 0, 8, 8, pic.data(), 16, qtrue); }),
            "RE_UploadCinematic: client slot 16 out of range");
  EXPECT_EQ(CatchDrop([&] { re->UploadCinematic(0, 0, 8, 8, pic.data(), -1, qtrue); }),
            "RE_UploadCinematic: client slot -1 out of range");
  EXPECT_EQ(CatchDrop([&] { re->UploadCinematic(0, 0, 0, 8, pic.data(), 0, qtrue); }),
            "RE_UploadCinematic: frame size 0 by 8 out of range");
  EXPECT_EQ(CatchDrop([&] { re->UploadCinematic(0, 0, 8192, 8, pic.data(), 0, qtrue); }),
            "RE_UploadCinematic: frame size 8192 by 8 out of range");
  // 8 by 8 passes StretchRaw's own power-of-two check; the bad slot is caught in the upload it
  // makes, hence the other function's name in the text.
  EXPECT_EQ(CatchDrop([&] { re->StretchRaw(0, 0, 8, 8, 8, 8, pic.data(), 99, qtrue); }),
            "RE_UploadCinematic: client slot 99 out of range");
  EXPECT_TRUE(recbackend::Rec().calls.empty());
}

TEST_F(ImageBindTest, OverviewDrawsEveryImageInAGrid) {
  for (int i = 0; i < 20; i++) R_CreateImage(Com_TempFormat("cell%d", i), nullptr, nullptr, 64, 1024, 0);
  recbackend::Rec().calls.clear();
  Set("r_showImages", "1");
  Frame();
  std::vector<std::string> quads = recbackend::Calls("DrawImagePipeline");
  // Six images of the renderer's own come first, then the 20 made here.
  ASSERT_EQ(quads.size(), 26u);
  EXPECT_EQ(recbackend::Calls("ClearColor"), (std::vector<std::string>{"ClearColor 0 0 0 1 2d=1"}));
  // 640 x 480 in 20 x 15 cells of 32 x 32; image 21 starts the second row.
  EXPECT_EQ(quads[1], "DrawImagePipeline 0 4 0 indexed 0 [32 0 0 rgba 255 255 255 255] [64 0 0 rgba 255 255 255 255] "
                      "[32 32 0 rgba 255 255 255 255] [64 32 0 rgba 255 255 255 255]");
  // Index 21 is 20 + 1, the second column of the second row, so its corner is at 32, 32.
  EXPECT_EQ(quads[21].substr(0, 64), "DrawImagePipeline 0 4 0 indexed 0 [32 32 0 rgba 255 255 255 255]");
  // Mode 2 scales each side of the cell by the image's size over 512. A side of 1024 therefore
  // gives 32 x 2 = 64, twice the cell's height, without being cut.
  Set("r_showImages", "2");
  recbackend::Rec().calls.clear();
  Frame();
  quads = recbackend::Calls("DrawImagePipeline");
  // The fog image, 256 x 32: a cell of 32 x 256/512 by 32 x 32/512.
  EXPECT_EQ(quads[5], "DrawImagePipeline 0 4 0 indexed 0 [160 0 0 rgba 255 255 255 255] [176 0 0 rgba 255 255 255 255] "
                      "[160 2 0 rgba 255 255 255 255] [176 2 0 rgba 255 255 255 255]");
  // A cell of 64 x 1024: 4 wide, 64 high.
  const std::string cell = "DrawImagePipeline 0 4 0 indexed 0 [192 0 0 rgba 255 255 255 255] "
                           "[196 0 0 rgba 255 255 255 255] [192 64 0";
  EXPECT_EQ(quads[6].substr(0, cell.size()), cell);
  // Anything left in the shared batch would be drawn along with the next surface.
  EXPECT_EQ(tess.numVertexes, 0);
}

TEST_F(ImageBindTest, DebugPolygonsDrawOnlyWhenFacingTheEye) {
  // The eye sits at the origin and looks along +x, towards the polygons in the plane x = 10.
  backEnd.viewParms.orientation = viewOrientation_t{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const float away[9] = {10, 0, 0, 10, 1, 0, 10, 0, 1};
  // The edges (0, 1, 0) and (0, 0, 1) have the cross product (1, 0, 0), which points along the
  // view and so away from the eye. The second polygon swaps the last two points, which turns it
  // round.
  RB_DrawDebugPolygon(7, 3, away);
  EXPECT_TRUE(recbackend::Rec().calls.empty());
  const float facing[9] = {10, 0, 0, 10, 0, 1, 10, 1, 0};
  // Colour 5 is binary 101: red and blue on, green off. After the filled triangle the outline
  // follows as three separate white lines, so 6 vertexes, the last line ending at the first point.
  RB_DrawDebugPolygon(5, 3, facing);
  EXPECT_EQ(recbackend::Log(),
            "DrawImagePipeline 1 3 3 indexed 1 [10 0 0 rgba 255 0 255 255] [10 0 1 rgba 255 0 255 255] "
            "[10 1 0 rgba 255 0 255 255]\n"
            "DrawImagePipeline 2 6 0 indexed 0 [10 0 0 rgba 255 255 255 255] [10 0 1 rgba 255 255 255 255] "
            "[10 0 1 rgba 255 255 255 255] [10 1 0 rgba 255 255 255 255] [10 1 0 rgba 255 255 255 255] "
            "[10 0 0 rgba 255 255 255 255]\n");
  // Too few points, or more than the batch holds as lines: nothing.
  recbackend::Rec().calls.clear();
  RB_DrawDebugPolygon(1, 2, facing);
  std::vector<float> many(3 * 600);
  for (int i = 0; i < 600; i++) {
    many[3 * i] = 10;
    many[3 * i + 1] = -std::sin(i * 0.01f);
    many[3 * i + 2] = std::cos(i * 0.01f);
  }
  RB_DrawDebugPolygon(1, 600, many.data());
  EXPECT_TRUE(recbackend::Rec().calls.empty());
  EXPECT_EQ(tess.numVertexes, 0);
}

}  // namespace
