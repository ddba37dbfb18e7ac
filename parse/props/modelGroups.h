// Model-name groups: which of the maker's camera models a rule applies to.
// The names live in one table (modelGroups.cpp).
#ifndef KV_PARSE_MODEL_GROUPS_H
#define KV_PARSE_MODEL_GROUPS_H

#include <cstdint>

namespace kv::parse {

// 1 when the model name belongs to the group, else 0 (unknown groups: 0).
//  13: the name's first 13 characters equal one of the group's 2 names.
//  14: the name begins with one of the group's 8 names.
//  15: 0 when the name equals one of the group's 4 names, else 1: the group
//      is every model but those listed.
//  29: the name's first 12 characters equal the group's first name, or its
//      first 13 characters the second.
// A null name counts as the empty name.
uint16_t kvParseIsModelInGroup(const char *modelName, uint16_t group);

// The index-th name (from 0) of a group's list; null past its end or for an
// unknown group. Rules elsewhere name single members ("the fourth name of
// group 15").
const char *kvParseModelGroupName(uint16_t group, uint32_t index);

// Models named by the role a rule gives them rather than by a group, each
// name compared as a whole: the macro list (3 names; the Exif family's mode
// flag) and the fixed-focal-plane model (1 name; the Exif family's focal
// record).
enum class ModelRole : uint16_t { Macro = 1, FixedFocalPlane = 2 };
// 1 when the name is one of the role's names, else 0.
uint16_t kvParseModelHasRole(const char *modelName, ModelRole role);
// The index-th name (from 0) of a role's list; null past its end.
const char *kvParseModelRoleName(ModelRole role, uint32_t index);

} // namespace kv::parse

#endif
