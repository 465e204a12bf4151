#pragma once
// Scene sources ("<name>.scene.txt"): a readable text form of a scene file. The builder turns one
// into a Scene and writes it with the engine's serialiser (the Scene description), so the engine
// reads exactly what it would have written itself.
//
//   scene demo.scene                            the scene's name: the first line, once
//   hidden                                      the scene is hidden when opened (optional)
//   reference town.scene                        a referenced scene (any number, in order)
//   agent Crate | demo_prop.prop                a record and its class sets ("|" between sets)
//     Scene: Start Position | Vector3 | 1, 0, 0 a key of the last record's scene set, written
//                                               "key | type | value" as in property sources
//
// Blank lines and lines starting with '#' are skipped; indentation is free; a line that starts
// with a directive's word (scene, hidden, reference, agent) is that directive, never a key. A record starts with
// the default scene keys (origin, identity, visible, not transient, not attached); its key lines
// replace them or add others. Class sets are resolved through the object cache, so they must be
// loaded or loadable there (DemoPropertySets puts the demo's own sets in it).
#include <cstdint>
#include <string>
#include <vector>

// The scene file's bytes. False, with "line N: ..." in error, at the first bad line or an unknown
// class set.
bool MakeSceneBytes(const std::string& source, std::vector<uint8_t>& bytes, std::string& error);

// The demo's scene file from the demo folder (its property sources and "demo.scene.txt"), with a
// private object cache while none exists. For tests and fuzz seeds.
bool WriteDemoScene(const std::string& demoDir, std::vector<uint8_t>& bytes, std::string& error);
