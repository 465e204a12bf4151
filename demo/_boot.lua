-- The demo's boot script: the engine runs it in the first frame with time in it.
print("demo: boot in frame " .. GetFrameNumber())

ThreadStart(function()
    Sleep(0.5)
    print("demo: woke in frame " .. GetFrameNumber())
    EngineQuit()
end)
