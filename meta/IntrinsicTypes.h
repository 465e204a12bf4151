#pragma once
#include "core/TypeDescriptionFwd.h"

class String;

// Descriptions of the scalar types (flags kTypeNoSizeBlock | kTypeIntrinsic) and of String
// (kTypeIntrinsic only). Each comes with its operations (InstallIntrinsicOperations).
QV_DECLARE_TYPE_DESCRIPTION(bool);
QV_DECLARE_TYPE_DESCRIPTION(char);
QV_DECLARE_TYPE_DESCRIPTION(unsigned char);
QV_DECLARE_TYPE_DESCRIPTION(short);
QV_DECLARE_TYPE_DESCRIPTION(unsigned short);
QV_DECLARE_TYPE_DESCRIPTION(int);
QV_DECLARE_TYPE_DESCRIPTION(unsigned int);
QV_DECLARE_TYPE_DESCRIPTION(long long);
QV_DECLARE_TYPE_DESCRIPTION(unsigned long long);
QV_DECLARE_TYPE_DESCRIPTION(float);
QV_DECLARE_TYPE_DESCRIPTION(double);
QV_DECLARE_TYPE_DESCRIPTION(String);
