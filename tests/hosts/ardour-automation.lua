-- TARNVEIL's channel automated in Ardour's headless session tool, one step per run
-- (ardour-automation-check runs the steps and does the file work between them):
--   ardour7-lua ardour-automation.lua STEP SESSION_DIR RATE PORTS_TABLE OUT_DIR [SECONDS]
-- STEP is one of
--   record    new session, one mono track with TARNVEIL, a take of SECONDS recorded (the check
--             replaces it by the riff), saved
--   automate  a lane on Channel with a point at 0 s on High Gain and one at 3 s on Modern Metal,
--             played; the lanes' interpolation of Channel, Cabinet and the switches written to
--             OUT_DIR/lanes; the session exported to OUT_DIR/automated; then played from 1.2 s
--             for a second, reading the plug-in's input and output peaks (its output ports)
-- Prints "FAIL: ..." lines for every mismatch and exits non-zero when there were any.

local step, dir, rate, table_path, out = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]
local uri = "https://tarnveil.audio/plugins/tarnveil"
local failures = 0
local function fail(text) print("FAIL: " .. text); failures = failures + 1 end
local function note(text) print("ardour: " .. text) end

-- The control ports in port order from index 5, with how they switch and any further port
-- properties (ports.tsv).
local symbols, properties = {}, {}
for line in io.lines(table_path) do
    if not line:match("^#") and line:match("%S") then
        local symbol, how, extra = line:match("^(%S+)\t%S+\t%S+\t%S+\t%S+\t(%S+)\t%S+\t(%S+)")
        symbols[#symbols + 1] = symbol
        properties[symbol] = extra == "-" and how or (how == "-" and extra or how .. "," .. extra)
    end
end
local function port_of(symbol)
    for i, s in ipairs(symbols) do if s == symbol then return i + 4 end end
    error("no port " .. symbol)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
AudioEngine:set_sample_rate(rate)
AudioEngine:set_buffer_size(256)
assert(AudioEngine:start(false) == 0, "the Dummy backend did not start")

local function control(proc, symbol)
    local param = Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port_of(symbol))
    return proc:to_automatable():automation_control(param, true)
end

local function the_plugin()
    for route in Session:get_routes():iter() do
        local proc = route:nth_plugin(0)
        if not proc:isnil() then return route, proc end
    end
    error("no plug-in in the session")
end

local function export(name)
    local e = Session:simple_export()
    assert(e:set_preset("7a8e7f8b-3c2d-4f51-9b1e-2d8a4a6c5e10"), "no float WAV export preset")
    os.execute("mkdir -p '" .. out .. "/" .. name .. "'")
    e:set_folder(out .. "/" .. name)
    e:set_name(name)
    assert(e:run_export(), "export " .. name .. " failed")
end

-- 7.3's Lua names three of the styles; the other two follow them in Ardour's own order.
local styles = {
    [Evoral.InterpolationStyle.Discrete] = "Discrete",
    [Evoral.InterpolationStyle.Linear] = "Linear",
    [Evoral.InterpolationStyle.Curved] = "Curved",
    [Evoral.InterpolationStyle.Curved + 1] = "Logarithmic",
    [Evoral.InterpolationStyle.Curved + 2] = "Exponential",
}

if step == "record" then
    assert(create_session(dir, "automation", rate), "cannot create a session in " .. dir)
    local tl = Session:new_audio_track(1, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
    local track = tl:front()
    local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
    assert(not proc:isnil(), "Ardour cannot load " .. uri)
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(tonumber(arg[6]) * 1000000)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    Session:save_state("", false, false, false, false, false)
elseif step == "automate" then
    assert(load_session(dir, "automation"), "cannot open the session in " .. dir)
    local route, proc = the_plugin()
    -- How Ardour draws and plays each lane of a stepped control, as it chose from the ports.
    local lanes = io.open(out .. "/lanes", "w")
    for _, symbol in ipairs(symbols) do
        local props = properties[symbol]
        if props:match("toggled") or props:match("enumeration") then
            local style = control(proc, symbol):alist():interpolation()
            style = styles[style] or ("style-" .. tostring(style))
            lanes:write(symbol .. " " .. props .. " " .. style .. "\n")
            note(string.format("the %s lane (%s) is %s", symbol, props, style))
        end
    end
    lanes:close()

    local channel = control(proc, "channel")
    local lane = channel:alist()
    lane:add(Temporal.timepos_t(0), 0, false, false)
    lane:add(Temporal.timepos_t(3 * rate), 1, false, false)
    channel:set_automation_state(ARDOUR.AutoState.Play)
    note(string.format("Channel lane: %d points, at 1.5 s it reads %.3f", lane:size(),
                       lane:eval(Temporal.timepos_t(math.floor(1.5 * rate)))))
    export("automated")

    -- The readings a host can show, as Ardour reads the plug-in's output ports while it plays
    -- the riff: the input and output peaks (dBFS), after the freewheel port and the tuner's two.
    -- Ardour numbers a plug-in's parameters by its control ports: the latency port is 0, the
    -- controls 1 to 42, freewheel 43, the tuner's note and cents 44 and 45, the peaks 46 and 47.
    local function reading(n) return (ARDOUR.LuaAPI.get_processor_param(proc, n, false)) end
    local input_port, output_port = #symbols + 4, #symbols + 5
    local input_peak, output_peak = -1000, -1000
    Session:request_locate(math.floor(1.2 * rate), false, ARDOUR.LocateTransportDisposition.MustStop,
                           ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    for _ = 1, 20 do
        ARDOUR.LuaAPI.usleep(50000)
        input_peak = math.max(input_peak, reading(input_port))
        output_peak = math.max(output_peak, reading(output_port))
    end
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(200000)
    note(string.format("while the riff plays Ardour reads the input peak up to %.1f dBFS, the output peak up to %.1f dBFS",
                       input_peak, output_peak))
    -- The riff peaks below full scale on the way in and out (output -3 dB): a missing port would
    -- read 0 or nothing.
    for name, peak in pairs({ input = input_peak, output = output_peak }) do
        if not (peak > -40 and peak < 0) then fail(string.format("the %s peak read %.1f dBFS", name, peak)) end
    end
    Session:save_state("", false, false, false, false, false)
else
    error("unknown step " .. tostring(step))
end

-- Ardour 7.3 itself now and then aborts in close_session() after an export; stopping the engine
-- and leaving does not.
AudioEngine:stop(false)
if failures > 0 then
    print(string.format("FAIL: %d mismatches in step %s", failures, step))
    os.exit(1)
end
os.exit(0)
