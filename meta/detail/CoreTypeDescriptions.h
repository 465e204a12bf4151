#pragma once

class TypeDescription;

// Descriptions of core types that core reaches only through seams (TypeRegistry::InstallCoreSeams).
TypeDescription* GetTextBufferLineTypeDescription();
