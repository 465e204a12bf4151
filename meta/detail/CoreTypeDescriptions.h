#pragma once

class TypeDescription;

// Descriptions of core types that core reaches only through MetaServices (meta/MetaWiring.h).
TypeDescription* GetTextBufferLineTypeDescription();
