-- The audio and voice rows: names take "aud" or "vox"; what does not load gives nil, or nothing
-- without a wait.
return {
  { fn = 'AudioPlay', args = pack('nothing'), expect = pack(nil) },
  -- "sweep_tone.aud" is found as the sweep's "sweep_tone.wav". A volume that is no finite number
  -- plays at the default 1.
  { fn = 'AudioPlay', args = pack('sweep_tone', 0.5), expect = { object_of_type('PlaybackController') },
    check = function(r) return ControllerGetContribution(r[1]) == 0.5 or ('at ' .. ControllerGetContribution(r[1])) end },
  { fn = 'AudioPlay', args = pack('sweep_tone', 0 / 0), expect = { object_of_type('PlaybackController') },
    check = function(r) return ControllerGetContribution(r[1]) == 1 or ('at ' .. ControllerGetContribution(r[1])) end },
  { fn = 'VoicePlay', args = pack('sweep_tone', 1 / 0), expect = { object_of_type('PlaybackController') },
    check = function(r) return ControllerGetContribution(r[1]) == 1 or ('at ' .. ControllerGetContribution(r[1])) end },
  { fn = 'AudioPlayAndWait', args = pack('nothing'), expect = pack(), forms = { [0] = pack() } },
  { fn = 'VoicePlay', args = pack('nothing', 1, true), expect = pack(nil) },
  { fn = 'VoicePlayAndWait', args = pack('nothing'), expect = pack() },
  { fn = 'GetVoiceLength', args = pack('nothing'), expect = { 0 } },
  { fn = 'GetVoiceLength', args = pack('sweep_tone.wav'), expect = { 0 } },
}
