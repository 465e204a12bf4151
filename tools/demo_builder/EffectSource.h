#pragma once
// Effect binaries from a small text spec (the demo build and `qvtool fx build`). One directive per
// line, fields separated by blanks; '#' starts a comment; numbers are decimal or 0x-hexadecimal:
//
//     type Text                  effect type, by name or number (0-71)
//     features 0x0               feature mask, stored as given (default 0)
//     technique 1                quality level the binary is for: 0 _QHi, 1 _QLo, 2 fixed function
//     record 7 0x0               a new record: platform kind, variance mask
//     record 7 all               the lines up to the next record line, as one record per variance
//                                mask the type normalises to at the binary's quality (its type,
//                                features and technique lines come first)
//     pass                       a new pass in the current record
//     streams 0 1                vertex stream kinds the pass reads (0-13)
//     parameters 55 sDiffuseMap  parameter numbers or names the pass reads
//     interfaces 0xD             interface kinds; default: those the parameters come from
//     state 10 1                 a render-state field (index 0-26) and its value; the field's mask
//                                bits are set, so the pass sets it
//     vertex Text.vsh            GLSL vertex text, a file relative to the spec's folder
//     fragment Text.fsh          GLSL fragment text
//     sampler 108 0x111          a sampler state of the record: parameter, block word (mask all set)
//
// A record's parameters are the union of its passes'. The file name of the variant is
// "<type name><feature suffixes><quality suffix>.k3fxb".
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

class K3EffectBinary;

// Fills the binary (type, features, technique, records) from the spec. False with "line N: ..."
// in error at the first bad line or unreadable program file.
bool ParseEffectSource(const std::string& text, const std::string& baseDir, K3EffectBinary& binary, std::string& error);
// The spec file as binary bytes, and the variant file name. False with the reason.
bool MakeEffectBinaryFromSource(const std::string& specPath, std::vector<uint8_t>& bytes, std::string& fileName,
                                std::string& error);
// Every "effects/*.fx.txt" of the demo source folder, written to the staging folder under its
// variant file name and named for the archive. False with the reason.
bool AddDemoEffects(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                    std::string& error);
