// The develop library exports every name of its export table that it has,
// under exactly that name.
#include "api/exportTable.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(DevelopExportTableTest, EveryBuiltExportResolves) {
    void *library = dlopen(KV_DEVELOP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const kv::develop::ExportEntry &entry : kv::develop::kExports)
        EXPECT_EQ(dlsym(library, entry.name) != nullptr, entry.built) << entry.name;
    dlclose(library);
}

} // namespace
