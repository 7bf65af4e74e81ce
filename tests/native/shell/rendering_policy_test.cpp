// Which GL renderers count as software, and the choice of the web view's
// drawing path from them and from the technician's override.

#include <gtest/gtest.h>

#include "shell/rendering_policy.h"

namespace qel {
namespace {

// Two tables pin the drawing policy: one fixes which renderer strings count as software, the other
// passes such strings to choose_rendering together with an override. With an empty override, the
// verdict on the renderer alone picks the drawing path.
TEST(RenderingPolicyTest, RenderersOfCpuAndVirtualAdaptersAreSoftware) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // The word LLVM decides nothing by itself: the SVGA3D string with it is software, the Radeon
    // string with it is hardware. In the same way the UHD Graphics 620 is hardware when Mesa names
    // it directly and software when virgl wraps it.
    for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                          Case{"softpipe", true},
                          Case{"Software Rasterizer", true},
                          Case{"SVGA3D; build: RELEASE;  LLVM;", true},
                          Case{"virgl (Intel(R) UHD Graphics 620)", true},
                          Case{"VMware SVGA II Adapter", true},
                          Case{"", true},
                          Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                          Case{"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
                          Case{"NVIDIA GeForce GT 1030/PCIe/SSE2", false}}) {
        EXPECT_EQ(is_software_gl_renderer(c.renderer), c.software) << c.renderer;
    }
}

TEST(RenderingPolicyTest, TheOverrideWinsElseTheRendererDecides) {
    const std::optional<std::string> hardware = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
    const std::optional<std::string> software = "llvmpipe (LLVM 15.0.6, 256 bits)";
    // No renderer at all is treated like a software one, unless the override is "gpu".
    const std::optional<std::string> no_gl;
    EXPECT_EQ(choose_rendering("", hardware), Rendering::Composited);
    EXPECT_EQ(choose_rendering("", software), Rendering::NonComposited);
    EXPECT_EQ(choose_rendering("", no_gl), Rendering::NonComposited);
    EXPECT_EQ(choose_rendering("gpu", software), Rendering::Composited);
    EXPECT_EQ(choose_rendering("gpu", no_gl), Rendering::Composited);
    // The capital S is accepted in the override.
    EXPECT_EQ(choose_rendering("Software", hardware), Rendering::NonComposited);
    // Unrecognised text acts like no override, so hardware stays composited.
    EXPECT_EQ(choose_rendering("something else", hardware), Rendering::Composited);
}

}  // namespace
}  // namespace qel
