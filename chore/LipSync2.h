#pragma once
// The engine-wide switch that sends voice lines' phonemes to the second lip-sync module instead of
// the first: false at start, then following the preference "Enable LipSync 2.0".
class LipSync2 {
public:
    static bool IsEnabled();
    static void SetEnabled(bool enabled);
};
