// The built plug-in dvEngJE2.tvl, loaded through the kit's module loader as
// the develop library loads it: its five entry points answer, and an object
// made over a JE2 file lives through un-focus, stream replacement and
// disposal.
#include "deImg.h"
#include "hostStream.h"
#include "je2TestSupport.h"
#include "platform/kvModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace kvPlatform;

namespace {

class Je2Module : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char *was = std::getenv("KV_HOST_PROGRAM_DIR")) saved_ = was;
        setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1);
        module_ = moduleLoad("dvEngJE2.tvl", nullptr);
    }
    void TearDown() override {
        moduleUnload(module_);
        if (saved_)
            setenv("KV_HOST_PROGRAM_DIR", saved_->c_str(), 1);
        else
            unsetenv("KV_HOST_PROGRAM_DIR");
    }
    template <class Fn> Fn entry(const char *name) {
        return reinterpret_cast<Fn>(moduleSymbol(module_, name));
    }

    ModuleHandle module_ = nullptr;
    std::optional<std::string> saved_;
};

TEST_F(Je2Module, LoadsThroughTheKitsLoaderAndAnswersItsEntryPoints) {
    ASSERT_NE(module_, nullptr);
    auto create = entry<DEImgCreateRawObjectFn>("DEImg_CreateJE2RawObject");
    auto unfocus = entry<DEImgUnFocusRawObjectFn>("DEImg_UnFocusJE2RawObject");
    auto replace = entry<DEImgReplaceStreamFn>("DEImg_ReplaceStreamOfJE2Raw");
    auto dispose = entry<DEImgDisposeRawObjectFn>("DEImg_DisposeJE2RawObject");
    auto develop = entry<DEImgDevelopFn>("DEImg_DevelopJE2");
    ASSERT_TRUE(create && unfocus && replace && dispose && develop);
    // The core's internals stay inside the module.
    EXPECT_EQ(moduleSymbol(module_, "kvlAlloc"), nullptr);

    EXPECT_EQ(unfocus(nullptr), 96);
    EXPECT_EQ(replace(nullptr, nullptr), 96);
    EXPECT_EQ(dispose(nullptr), 96);
    EXPECT_EQ(develop(nullptr, 0, je2test::region(0, 0, 0, 0), 4, nullptr, nullptr), 96);

    testing_support::HostStream file(je2test::je2File());
    testing_support::HostStream other(je2test::je2File());
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(create(file.stream(), &object), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(unfocus(object), 0);
    EXPECT_EQ(unfocus(object), 0);
    EXPECT_EQ(replace(object, other.stream()), 0);
    // The white balance alone runs without an output stream.
    auto params = je2test::params();
    EXPECT_EQ(
        develop(object, DEIMG_MODE_WB_ONLY, je2test::region(0, 0, 0, 0), 4, params.get(), nullptr),
        0);
    EXPECT_EQ(dispose(object), 0);
}

} // namespace
