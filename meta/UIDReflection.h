#pragma once
// Descriptions of the identifier bases (getters declared in core/UID.h):
//   UID::Generator  "miNextUniqueID" (int)
//   UID::Owner      "miUniqueID" (int, member flag 0x20)
//   TaskOwner       "mTaskID" (unsigned long long, member flag 0x20); eMetaOpReserved4 answers 1,
//                   eMetaOpSerialize is the registry's default serialiser
#include "core/UID.h"
#include "meta/TypeName.h"

QV_TYPE_NAME(UID::Generator, "UID::Generator");
QV_TYPE_NAME(UID::Owner, "UID::Owner");
QV_TYPE_NAME(TaskOwner, "TaskOwner");

// A member flag that the id members carry.
constexpr uint32_t kMemberIdFlag = 0x20;
