-- TARNVEIL in Ardour's headless session tool, one step per run (ardour-check runs the steps and
-- does the file work between them):
--   ardour7-lua ardour-session.lua STEP SESSION_DIR RATE PORTS_TABLE OUT_DIR [SECONDS]
-- STEP is one of
--   insert   new session, one mono track (TARNVEIL_ARDOUR_TRACK=stereo: a stereo one) with
--            TARNVEIL, every control read against its default, a short take recorded (ardour-check replaces it by the riff), saved
--   bounce   the session exported as it is and with the power switch off (the bypass), then
--            host-set values saved
--   reopen   the values read back, a factory preset loaded and read
--   record   (ardour-check automation) new session, one mono track with TARNVEIL, a take of
--            SECONDS recorded (replaced by the riff), saved
--   automate a lane on Channel with a point at 0 s on High Gain and one at 3 s on Modern Metal,
--            played; the lanes' interpolation of Channel, Cabinet and the switches written to
--            OUT_DIR/lanes; the session exported to OUT_DIR/automated; then played from 1.2 s
--            for a second, reading the plug-in's input and output peaks (its output ports)
-- Prints "FAIL: ..." lines for every mismatch and exits non-zero when there were any.

-- Each line leaves at once: stdout is a file here, and Ardour's own crashes in its teardown after
-- a step would otherwise take the step's last lines with them, "step ... done" among them, and a
-- finished step would look cut short.
io.stdout:setvbuf("line")

local step, dir, rate, table_path, out = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]
local uri = "https://tarnveil.audio/plugins/tarnveil"
-- TARNVEIL_ARDOUR_FORMAT=vst3: the VST3 instead, whose controls Ardour numbers from 0 in parameter
-- order and reads normalised (see to_host below).
local format = os.getenv("TARNVEIL_ARDOUR_FORMAT") or "lv2"
local failures = 0
local function fail(text) print("FAIL: " .. text); failures = failures + 1 end
local function note(text) print("ardour: " .. text) end

-- The control ports in port order from index 5: symbol, default, range, and how they switch with
-- any further port properties (ports.tsv).
local symbols, defaults, lows, highs, properties = {}, {}, {}, {}, {}
for line in io.lines(table_path) do
    if not line:match("^#") and line:match("%S") then
        local symbol, _, low, high, default, how, _, extra =
            line:match("^(%S+)\t(%S+)\t(%S+)\t(%S+)\t(%S+)\t(%S+)\t(%S+)\t(%S+)")
        symbols[#symbols + 1] = symbol
        defaults[symbol] = tonumber(default)
        lows[symbol], highs[symbol] = tonumber(low), tonumber(high)
        properties[symbol] = extra == "-" and how or (how == "-" and extra or how .. "," .. extra)
    end
end
local function port_of(symbol)
    for i, s in ipairs(symbols) do if s == symbol then return format == "vst3" and i - 1 or i + 4 end end
    error("no port " .. symbol)
end
-- A value in the table's units as the host holds it: the LV2 port value itself; for the VST3 the
-- normalised value, skewed for the three controls centred on a value.
local centres = { release = 70, highcut = 9000, master = -6 }
local function to_host(symbol, value)
    if format ~= "vst3" then return value end
    local low, high = lows[symbol], highs[symbol]
    local x = (value - low) / (high - low)
    local centre = centres[symbol]
    if centre then x = x ^ (math.log(0.5) / math.log((centre - low) / (high - low))) end
    return x
end

-- Host-set values (in the ports' units) and the fourth factory preset, "Deadweight", as the
-- parameter table gives them (fractions in percent).
local host_set = { gain = 5, master = -6, channel = 1, cab = 3, irlevel = 30, gateth = -70, highcut = 8000,
                   delay = 1, delayms = 500, midi = 1 }
local deadweight = { channel = 1, ch1vol = -1, ch2vol = 0, gain = -2, bass = 1, mid = 0, treble = 1, presence = 0,
                     resonance = 1, gateon = 1, gateth = -50, release = 34, boost = 1, pregain = 4, prebass = -7,
                     premid = 2, bright = 1, cab = 2, irlevel = 68, lowcut = 71, highcut = 10400, eq = 1, geq0 = -2,
                     geq1 = 0, geq2 = -2, geq3 = 0, geq4 = 1, geq5 = 1, geq6 = 0, geq7 = -1, delay = 0, delayms = 270,
                     feedback = 25, echo = 12, reverb = 0, size = 37, space = 7 }

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
AudioEngine:set_sample_rate(rate)
AudioEngine:set_buffer_size(256)
assert(AudioEngine:start(false) == 0, "the Dummy backend did not start")

-- create: make the control's automation lane if it has none yet.
local function control(proc, symbol, create)
    local param = Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port_of(symbol))
    return proc:to_automatable():automation_control(param, create == true)
end

local function the_plugin()
    for route in Session:get_routes():iter() do
        local proc = route:nth_plugin(0)
        if not proc:isnil() then return route, proc end
    end
    error("no plug-in in the session")
end

-- Every control's value against what it should hold; `expected[symbol]` wins over the default.
local function read_all(proc, expected, what)
    local wrong = 0
    for _, symbol in ipairs(symbols) do
        local want = to_host(symbol, expected[symbol] or defaults[symbol])
        local got = control(proc, symbol):get_value()
        if math.abs(got - want) > 1e-4 * math.max(1, math.abs(want)) then
            fail(string.format("%s: %s reads %.7g, expected %.7g", what, symbol, got, want))
            wrong = wrong + 1
        end
    end
    if wrong == 0 then note(string.format("%s: all %d controls read as expected", what, #symbols)) end
end

local function export(name)
    local e = Session:simple_export()
    assert(e:set_preset("7a8e7f8b-3c2d-4f51-9b1e-2d8a4a6c5e10"), "no float WAV export preset")
    -- One folder per export: the file's name is Ardour's choice.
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

-- A take of `seconds` recorded on the track, and the session saved.
local function record_take(track, seconds)
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(seconds * 1000000)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    Session:save_state("", false, false, false, false, false)
end

if step == "record" then
    assert(create_session(dir, "tarnveil", rate), "cannot create a session in " .. dir)
    local tl = Session:new_audio_track(1, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
    local track = tl:front()
    local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
    assert(not proc:isnil(), "Ardour cannot load " .. uri)
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
    record_take(track, tonumber(arg[6]))
elseif step == "automate" then
    assert(load_session(dir, "tarnveil"), "cannot open the session in " .. dir)
    local route, proc = the_plugin()
    -- How Ardour draws and plays each lane of a stepped control, as it chose from the ports.
    local lanes = io.open(out .. "/lanes", "w")
    for _, symbol in ipairs(symbols) do
        local props = properties[symbol]
        if props:match("toggled") or props:match("enumeration") then
            local style = control(proc, symbol, true):alist():interpolation()
            style = styles[style] or ("style-" .. tostring(style))
            lanes:write(symbol .. " " .. props .. " " .. style .. "\n")
            note(string.format("the %s lane (%s) is %s", symbol, props, style))
        end
    end
    lanes:close()

    local channel = control(proc, "channel", true)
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
elseif step == "insert" then
    assert(create_session(dir, "tarnveil", rate), "cannot create a session in " .. dir)
    -- A guitar's mono track; TARNVEIL_ARDOUR_TRACK=stereo: a stereo one, both sides the same take;
    -- strict: a mono one as Ardour's add-track dialog makes it by default, with strict I/O, so that
    -- the plug-in is configured one in, one out.
    local kind = os.getenv("TARNVEIL_ARDOUR_TRACK") or "mono"
    local inputs = kind == "stereo" and 2 or 1
    local tl = Session:new_audio_track(inputs, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
    local track = tl:front()
    if kind == "strict" then track:set_strict_io(true) end
    local proc = format == "vst3" and ARDOUR.LuaAPI.new_plugin(Session, "TARNVEIL", ARDOUR.PluginType.VST3, "")
                 or ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
    assert(not proc:isnil(), "Ardour cannot load " .. uri)
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
    local plugin = proc:to_insert():plugin(0)
    local controls = 0
    for i = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_input(i) and plugin:parameter_is_control(i) then controls = controls + 1 end
    end
    -- Every parameter's port, and the freewheel port Ardour raises while it exports (the VST3:
    -- every parameter, and the host's bypass).
    if controls ~= #symbols + 1 then
        fail(string.format("Ardour sees %d controls, expected %d", controls, #symbols + 1))
    end
    read_all(proc, {}, "new instance")
    record_take(track, tonumber(arg[6]))
elseif step == "bounce" then
    assert(load_session(dir, "tarnveil"), "cannot open the session in " .. dir)
    local route, proc = the_plugin()
    note("latency " .. proc:signal_latency() .. " samples at " .. rate .. " Hz")
    local f = io.open(out .. "/latency", "w"); f:write(proc:signal_latency()); f:close()
    export("bounce")
    -- The VST3's dry path is the host's own bypass, a parameter after the 42.
    local bypass = control(proc, "power")
    if format == "vst3" then
        local plugin = proc:to_insert():plugin(0)
        for i = #symbols, plugin:parameter_count() - 1 do
            if plugin:parameter_label(i) == "Bypass" then
                bypass = proc:to_automatable():automation_control(
                    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false)
            end
        end
    end
    local dry = format == "vst3" and 1 or 0
    bypass:set_value(dry, PBD.GroupControlDisposition.NoGroup)
    ARDOUR.LuaAPI.usleep(100000)
    export("bypass")
    bypass:set_value(1 - dry, PBD.GroupControlDisposition.NoGroup)
    for symbol, value in pairs(host_set) do
        control(proc, symbol):set_value(to_host(symbol, value), PBD.GroupControlDisposition.NoGroup)
    end
    ARDOUR.LuaAPI.usleep(200000)
    read_all(proc, host_set, "host-set values before saving")
    Session:save_state("", false, false, false, false, false)
elseif step == "reopen" then
    assert(load_session(dir, "tarnveil"), "cannot reopen the session in " .. dir)
    local route, proc = the_plugin()
    read_all(proc, host_set, "host-set values after reopening")
    local plugin = proc:to_insert():plugin(0)
    local preset = plugin:preset_by_label("Deadweight")
    if preset == nil or preset.uri == "" then
        fail("no factory preset Deadweight")
    else
        plugin:load_preset(preset)
        ARDOUR.LuaAPI.usleep(200000)
        -- Presets leave the rig alone: the host-set input, output, power, MIDI and tuner stay.
        local expected = {}
        for k, v in pairs(deadweight) do expected[k] = v end
        for _, k in ipairs({ "input", "master", "power", "midi", "tuner" }) do expected[k] = host_set[k] end
        read_all(proc, expected, "preset Deadweight")
    end
else
    error("unknown step " .. tostring(step))
end

-- The step's work is saved; ardour-check looks for this line to tell a finished step from one
-- cut short.
note("step " .. step .. " done")
if failures > 0 then
    print(string.format("FAIL: %d mismatches in step %s", failures, step))
end
-- Ardour 7.3 aborts now and then in its own session teardown after an export (closing the
-- session frees its export channels twice), with or without a plug-in: the process ends here
-- instead, with the engine stopped first (ending it while the engine runs crashes Ardour's
-- process thread). The instance is then never cleaned up, but the plug-in's library still sees
-- the process end with it loaded, as it does when a user quits a DAW; jalv-check closes instances.
AudioEngine:stop(false)
os.exit(failures > 0 and 1 or 0)
