// The model-name table. The maker's catalogue names are not part of this
// kit; the names below are the kit's own placeholders, chosen so that each
// rule can be told apart in tests. Order matters: other rules refer to
// single members by position.
//
// | group | # | name                     | also used for                         |
// |-------|---|--------------------------|---------------------------------------|
// | 13    | 1 | "Kivra Omega 1X"         |                                       |
// | 13    | 2 | "Kivra Omega 5X"         |                                       |
// | 14    | 1 | "Kivra Delta 10"         |                                       |
// | 14    | 2 | "Kivra Delta 20"         |                                       |
// | 14    | 3 | "Kivra Delta 30"         |                                       |
// | 14    | 4 | "Kivra Delta 40"         |                                       |
// | 14    | 5 | "Kivra Delta Macro Studio" (24 characters) | heap exposure mode flag |
// | 14    | 6 | "Kivra Delta 60"         |                                       |
// | 14    | 7 | "Kivra Delta 70"         |                                       |
// | 14    | 8 | "Kivra Delta 80"         |                                       |
// | 15    | 1 | "Kivra Twin A"           | pair flag of heap files               |
// | 15    | 2 | "Kivra Twin B"           | pair flag of heap files               |
// | 15    | 3 | "Kivra Solo C"           |                                       |
// | 15    | 4 | "Kivra Solo D"           | focal length x 32 in heap files       |
// | 29    | 1 | "Kivra Pro 1N" (12)      | heap exposure mode flag               |
// | 29    | 2 | "Kivra Pro 1Vs" (13)     | heap exposure mode flag               |
//
// | role               | # | name             | used for                          |
// |--------------------|---|------------------|-----------------------------------|
// | macro              | 1 | "Kivra Macro M1" | Exif family: mode flag 0xFF       |
// | macro              | 2 | "Kivra Macro M2" |                                   |
// | macro              | 3 | "Kivra Macro M3" |                                   |
// | fixed focal plane  | 1 | "Kivra Fix 640"  | Exif family: focal-plane values   |
//
// Group 15 is inverted: a model is in it unless it is listed, so an empty
// list would put every model in the group.
#include "props/modelGroups.h"

#include <cstring>

namespace kv::parse {

namespace {

enum class Rule {
    Prefix13,     // first 13 characters equal a name
    BeginsWith,   // the name begins with a listed name
    NotListed,    // 1 unless the name equals a listed name exactly
    Prefix12Or13, // first 12 characters equal name 1, or first 13 name 2
};

struct Group {
    uint16_t number;
    Rule rule;
    const char *const *names;
    uint32_t count;
};

constexpr const char *kGroup13[] = {"Kivra Omega 1X", "Kivra Omega 5X"};
constexpr const char *kGroup14[] = {
    "Kivra Delta 10",           "Kivra Delta 20", "Kivra Delta 30", "Kivra Delta 40",
    "Kivra Delta Macro Studio", "Kivra Delta 60", "Kivra Delta 70", "Kivra Delta 80"};
constexpr const char *kGroup15[] = {"Kivra Twin A", "Kivra Twin B", "Kivra Solo C", "Kivra Solo D"};
constexpr const char *kGroup29[] = {"Kivra Pro 1N", "Kivra Pro 1Vs"};

constexpr const char *kMacroModels[] = {"Kivra Macro M1", "Kivra Macro M2", "Kivra Macro M3"};
constexpr const char *kFixedFocalPlaneModels[] = {"Kivra Fix 640"};

template <size_t N> constexpr uint32_t countOf(const char *const (&)[N]) { return N; }

constexpr Group kGroups[] = {
    {13, Rule::Prefix13, kGroup13, countOf(kGroup13)},
    {14, Rule::BeginsWith, kGroup14, countOf(kGroup14)},
    {15, Rule::NotListed, kGroup15, countOf(kGroup15)},
    {29, Rule::Prefix12Or13, kGroup29, countOf(kGroup29)},
};

const Group *findGroup(uint16_t number) {
    for (const Group &g : kGroups)
        if (g.number == number) return &g;
    return nullptr;
}

bool anyPrefix(const Group &g, const char *name, size_t n) {
    for (uint32_t i = 0; i < g.count; ++i)
        if (std::strncmp(name, g.names[i], n) == 0) return true;
    return false;
}

} // namespace

uint16_t kvParseIsModelInGroup(const char *modelName, uint16_t group) {
    const Group *g = findGroup(group);
    if (g == nullptr) return 0;
    const char *name = modelName != nullptr ? modelName : "";
    switch (g->rule) {
    case Rule::Prefix13: return anyPrefix(*g, name, 13) ? 1 : 0;
    case Rule::BeginsWith:
        for (uint32_t i = 0; i < g->count; ++i)
            if (std::strncmp(name, g->names[i], std::strlen(g->names[i])) == 0) return 1;
        return 0;
    case Rule::NotListed:
        for (uint32_t i = 0; i < g->count; ++i)
            if (std::strcmp(name, g->names[i]) == 0) return 0;
        return 1;
    case Rule::Prefix12Or13:
        return (g->count > 0 && std::strncmp(name, g->names[0], 12) == 0) ||
                       (g->count > 1 && std::strncmp(name, g->names[1], 13) == 0)
                   ? 1
                   : 0;
    }
    return 0;
}

const char *kvParseModelGroupName(uint16_t group, uint32_t index) {
    const Group *g = findGroup(group);
    return g != nullptr && index < g->count ? g->names[index] : nullptr;
}

namespace {

struct RoleList {
    const char *const *names;
    uint32_t count;
};

RoleList roleList(ModelRole role) {
    switch (role) {
    case ModelRole::Macro: return {kMacroModels, countOf(kMacroModels)};
    case ModelRole::FixedFocalPlane:
        return {kFixedFocalPlaneModels, countOf(kFixedFocalPlaneModels)};
    }
    return {nullptr, 0};
}

} // namespace

uint16_t kvParseModelHasRole(const char *modelName, ModelRole role) {
    const RoleList list = roleList(role);
    const char *name = modelName != nullptr ? modelName : "";
    for (uint32_t i = 0; i < list.count; ++i)
        if (std::strcmp(name, list.names[i]) == 0) return 1;
    return 0;
}

const char *kvParseModelRoleName(ModelRole role, uint32_t index) {
    const RoleList list = roleList(role);
    return index < list.count ? list.names[index] : nullptr;
}

} // namespace kv::parse
