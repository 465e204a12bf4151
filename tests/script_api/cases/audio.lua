-- The audio and voice rows: names take "aud" or "vox"; what does not load gives nil, or nothing
-- without a wait.
return {
  { fn = 'AudioPlay', args = pack('nothing'), expect = pack(nil) },
  { fn = 'AudioPlayAndWait', args = pack('nothing'), expect = pack(), forms = { [0] = pack() } },
  { fn = 'VoicePlay', args = pack('nothing', 1, true), expect = pack(nil) },
  { fn = 'VoicePlayAndWait', args = pack('nothing'), expect = pack() },
  { fn = 'GetVoiceLength', args = pack('nothing'), expect = { 0 } },
  { fn = 'GetVoiceLength', args = pack('sweep_tone.wav'), expect = { 0 } },
}
