#include "synth/sequencer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "synth/sound_font_voice.h"

namespace synth {
namespace {

constexpr int kDrumChannel = 9;     // MIDI channel 10, FluidSynth's drum channel
constexpr int kInitialVolume = 90;  // CC 7 of a channel before the song sets it
constexpr float kEndReleaseTimecents = -12000.0f;
constexpr double kFullScale = 268435456.0;  // 2^28: the output's 16-bit full scale

std::int32_t ToMix(double value) {
  double scaled = value * kFullScale;
  if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(scaled);
}

}  // namespace

void ChannelPrograms::Apply(const MidiEvent& e) {
  const int ch = e.channel & 15;
  if (e.type == MidiEventType::Control && e.a == 0) {
    bankSelect_[ch] = e.b & 127;
  } else if (e.type == MidiEventType::Program) {
    bank_[ch] = bankSelect_[ch];
    program_[ch] = e.a & 127;
  }
}

InstrumentUse ChannelPrograms::UseFor(int channel, int key) const {
  const int ch = channel & 15;
  InstrumentUse use;
  if (ch == kDrumChannel) {
    use.drum = true;
    use.bank = program_[ch];
    use.program = key & 127;
  } else {
    // Banks the configuration does not map (GM2's 121 variations and 120
    // rhythm among them) fall back to bank 0 inside the bank.
    use.bank = bank_[ch];
    use.program = program_[ch];
  }
  return use;
}

std::vector<InstrumentUse> InstrumentsUsed(const std::vector<MidiEvent>& events) {
  ChannelPrograms programs;
  std::set<std::tuple<bool, int, int>> seen;
  std::vector<InstrumentUse> uses;
  for (const MidiEvent& e : events) {
    programs.Apply(e);
    if (e.type == MidiEventType::NoteOn && e.b > 0) {
      const InstrumentUse use = programs.UseFor(e.channel, e.a);
      if (seen.insert({use.drum, use.bank, use.program}).second) {
        uses.push_back(use);
      }
    }
  }
  return uses;
}

double GainForAmplification(std::int32_t percent) {
  static const double headroom = std::pow(10.0, kVoiceHeadroomCb / 200.0);
  return kGainAt70 * headroom * std::clamp(percent, 0, 800) / 70.0;
}

int FoldKeyIntoRange(std::int64_t key) {
  if (key < 0) {
    key += 12 * ((-key + 11) / 12);
  } else if (key > 127) {
    key -= 12 * ((key - 127 + 11) / 12);
  }
  return static_cast<int>(key);
}

std::optional<SoundingNote> SoundingKeys::Push(int channel, int original, SoundingNote note) {
  std::vector<SoundingNote>& notes = keys_[channel & 15][original & 127];
  std::optional<SoundingNote> dropped;
  if (notes.size() >= kMaxPerKey) {
    dropped = notes.front();
    notes.erase(notes.begin());
  }
  notes.push_back(note);
  return dropped;
}

std::optional<SoundingNote> SoundingKeys::Pop(int channel, int original) {
  std::vector<SoundingNote>& notes = keys_[channel & 15][original & 127];
  if (notes.empty()) {
    return std::nullopt;
  }
  SoundingNote note = notes.front();
  notes.erase(notes.begin());
  return note;
}

const std::vector<SoundingNote>& SoundingKeys::Keys(int channel, int original) const {
  return keys_[channel & 15][original & 127];
}

std::vector<std::uint32_t> SoundingKeys::Ids(int channel) const {
  std::vector<std::uint32_t> ids;
  for (const auto& notes : keys_[channel & 15]) {
    for (const SoundingNote& note : notes) {
      if (note.id != 0) {
        ids.push_back(note.id);
      }
    }
  }
  return ids;
}

void SoundingKeys::ClearChannel(int channel) {
  for (auto& keys : keys_[channel & 15]) {
    keys.clear();
  }
}

void SoundingKeys::Clear() {
  for (int channel = 0; channel < 16; ++channel) {
    ClearChannel(channel);
  }
}

Sequencer::Sequencer(fluid_synth_t* synth, InstrumentBank& bank, OutputSink& output,
                     ControlSink* control, SequencerShared shared, std::int32_t sampleRate,
                     bool stereo, std::int32_t framesPerBuffer)
    : framesPerBuffer_(std::clamp(framesPerBuffer, 1, kFramesPerBuffer)),
      synth_(synth),
      bank_(bank),
      ends_(bank.voiceEnds()),
      output_(output),
      control_(control),
      shared_(shared),
      sampleRate_(sampleRate),
      stereo_(stereo),
      voiceList_(static_cast<std::size_t>(std::max(fluid_synth_get_polyphony(synth), 1)) * 2 + 64),
      mix_(static_cast<std::size_t>(framesPerBuffer_) * (stereo ? 2 : 1)),
      left_(static_cast<std::size_t>(framesPerBuffer_)),
      right_(static_cast<std::size_t>(framesPerBuffer_)) {}

int Sequencer::Play(const std::vector<MidiEvent>& events) {
  // Channels start at TiMidity's volume, 90 (FluidSynth's is 100).
  for (int channel = 0; channel < 16; ++channel) {
    fluid_synth_cc(synth_, channel, 7, kInitialVolume);
  }
  std::size_t next = 0;
  lastTick_ = events.empty() ? 0 : events.front().tick;
  songNow_ = 0;
  FollowTempo();
  while (next < events.size()) {
    const MidiEvent& e = events[next];
    if (e.time > songNow_) {
      // Voices released by the events just dispatched end where their
      // envelope does.
      ends_.NoteReleases();
      if (!RenderTo(e.time, e.tick)) {
        return kPlayQuit;
      }
    }
    ends_.SetNow(rendered_);
    // The tick is published before the event acts, so the lyrics never lag
    // behind what is being rendered.
    shared_.currentTick->store(e.tick);
    lastTick_ = e.tick;
    if (e.type == MidiEventType::EndOfSong) {
      break;
    }
    Dispatch(e);
    ++next;
  }
  // The decay tail; commands are still polled after each full buffer.
  ends_.NoteReleases();
  BeginStretch(2 * static_cast<std::int64_t>(sampleRate_), lastTick_, lastTick_);
  if (!Render(2 * static_cast<std::int64_t>(sampleRate_))) {
    return kPlayQuit;
  }
  if (filled_ > 0) {
    HandOver(filled_);
    filled_ = 0;
  }
  output_.Flush();
  return kPlaySongEnd;
}

void Sequencer::Dispatch(const MidiEvent& e) {
  const int ch = e.channel & 15;
  switch (e.type) {
    case MidiEventType::NoteOn:
      if (e.b == 0) {
        NoteOff(ch, e.a);
      } else {
        NoteOn(ch, e.a, e.b);
      }
      break;
    case MidiEventType::NoteOff:
      NoteOff(ch, e.a);
      break;
    case MidiEventType::KeyPressure: {
      const std::vector<SoundingNote>& notes = sounding_.Keys(ch, e.a);
      if (notes.empty()) {
        fluid_synth_key_pressure(synth_, ch, e.a, e.b);
      }
      for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto seen =
            std::find_if(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const SoundingNote& n) { return n.key == notes[i].key; });
        if (seen == notes.begin() + static_cast<std::ptrdiff_t>(i)) {
          fluid_synth_key_pressure(synth_, ch, notes[i].key, e.b);
        }
      }
      break;
    }
    case MidiEventType::Control:
      // Pan (CC 10) goes straight through: FluidSynth moves notes that are
      // already sounding too. Holding it back for new notes only would still
      // move the sounding ones at the next note-on, since FluidSynth pans per
      // channel; songs that sweep the pan under held notes are rare enough.
      programs_.Apply(e);
      if (e.a == 10 && !stereo_) {
        break;  // one output channel: no panning, as in TiMidity
      }
      if (e.a == 66) {
        Sostenuto(ch, e.b >= 64);
        break;
      }
      fluid_synth_cc(synth_, ch, e.a, e.b);
      if (e.a == 120 || e.a == 123) {  // all sound off, all notes off
        sounding_.ClearChannel(ch);
        sostenutoHeld_[static_cast<std::size_t>(ch)].clear();
        sostenutoEnded_[static_cast<std::size_t>(ch)].clear();
      } else if (e.a == 121) {
        ResetControllers(ch);
      }
      break;
    case MidiEventType::Program:
      // The preset is chosen at the next note-on, where the bank tells which
      // font plays it.
      programs_.Apply(e);
      break;
    case MidiEventType::ChannelPressure:
      fluid_synth_channel_pressure(synth_, ch, e.a);
      break;
    case MidiEventType::PitchBend:
      fluid_synth_pitch_bend(synth_, ch, (e.b << 7) | e.a);
      break;
    case MidiEventType::Tempo:
    case MidiEventType::EndOfSong:
      break;
  }
}

void Sequencer::ResetControllers(int channel) {
  // FluidSynth has reset expression, pitch bend, pressure and the pedals as
  // the General MIDI recommended practice (RP-015) says, which leaves the
  // channel volume alone. TiMidity++, which this synthesizer stands in for,
  // also sets the volume back to its initial 90: a song that sends CC 7 = 127
  // and then CC 121 plays its notes at 90 there, 5 dB softer.
  fluid_synth_cc(synth_, channel, 7, kInitialVolume);
  Sostenuto(channel, false);
}

void Sequencer::NoteOn(int channel, int key, int velocity) {
  const InstrumentRoute route = bank_.RouteFor(programs_.UseFor(channel, key));
  int sounding = route.key >= 0 ? route.key : key;
  const std::int32_t shift = shared_.keyShift->load();
  if (channel != kDrumChannel && shift != 0 && !route.fixedPitch) {
    sounding = FoldKeyIntoRange(static_cast<std::int64_t>(sounding) + shift);
  }
  SoundingNote note{static_cast<std::uint8_t>(sounding), 0, route.ignoresNoteOff};
  fluid_preset_t* preset = nullptr;
  if (route.fontId >= 0) {  // else nothing plays this instrument
    Select(channel, route);
    preset = fluid_synth_get_channel_preset(synth_, channel);
  }
  if (preset != nullptr) {
    EndReleasedVoices(channel, sounding);
    // Started under an id of our own, not by fluid_synth_noteon: that one
    // releases a key's earlier note when the key is struck again, and a
    // note-off would end every note of the key. TiMidity lets each note
    // sound until its own note-off.
    note.id = nextNoteId_++;
    fluid_synth_start(synth_, note.id, preset, 0, channel, sounding, velocity);
    if (route.adjustVoices) {
      AdjustNewVoices(note.id, route);
    }
  }
  if (std::optional<SoundingNote> dropped = sounding_.Push(channel, key, note)) {
    Stop(channel, dropped->id);
  }
}

void Sequencer::EndReleasedVoices(int channel, int key) {
  fluid_synth_get_voicelist(synth_, voiceList_.data(), static_cast<int>(voiceList_.size()), -1);
  bool ended = false;
  for (fluid_voice_t* voice : voiceList_) {
    if (voice == nullptr) break;
    if (fluid_voice_get_channel(voice) != channel || fluid_voice_get_key(voice) != key ||
        fluid_voice_is_on(voice) || fluid_voice_is_sustained(voice) ||
        fluid_voice_is_sostenuto(voice)) {
      continue;
    }
    fluid_voice_gen_set(voice, GEN_VOLENVRELEASE, kEndReleaseTimecents);
    fluid_voice_update_param(voice, GEN_VOLENVRELEASE);
    ended = true;
  }
  if (ended) {
    fluid_synth_get_active_voice_count(synth_);  // hands the updates over
  }
}

void Sequencer::Select(int channel, const InstrumentRoute& route) {
  Selected& selected = selected_[static_cast<std::size_t>(channel & 15)];
  if (selected.fontId == route.fontId && selected.bank == route.bank &&
      selected.program == route.program) {
    return;
  }
  // Voices already sounding keep the preset that started them.
  fluid_synth_program_select(synth_, channel, route.fontId, route.bank, route.program);
  selected = {route.fontId, route.bank, route.program};
}

void Sequencer::AdjustNewVoices(std::uint32_t id, const InstrumentRoute& route) {
  fluid_synth_get_voicelist(synth_, voiceList_.data(), static_cast<int>(voiceList_.size()),
                            static_cast<int>(id));
  for (fluid_voice_t* voice : voiceList_) {
    if (voice == nullptr) break;
    AdjustSoundFontVoice(voice, route, stereo_);
  }
  // Voice updates wait in FluidSynth's event queue until a synth call
  // returns; without one the first rendered block would miss them.
  fluid_synth_get_active_voice_count(synth_);
}

void Sequencer::NoteOff(int channel, int key) {
  if (std::optional<SoundingNote> note = sounding_.Pop(channel, key)) {
    if (!note->ignoresNoteOff) Stop(channel, note->id);
  }
}

void Sequencer::Stop(int channel, std::uint32_t id) {
  if (id == 0) {
    return;
  }
  const auto ch = static_cast<std::size_t>(channel & 15);
  const std::vector<std::uint32_t>& held = sostenutoHeld_[ch];
  if (std::find(held.begin(), held.end(), id) != held.end()) {
    sostenutoEnded_[ch].push_back(id);
    return;
  }
  // Releases the note's voices; a held sustain pedal keeps them sounding.
  fluid_synth_stop(synth_, id);
}

void Sequencer::Sostenuto(int channel, bool down) {
  const auto ch = static_cast<std::size_t>(channel & 15);
  if (down == sostenutoDown_[ch]) {
    return;
  }
  sostenutoDown_[ch] = down;
  if (down) {
    // The notes sounding when the pedal goes down are held by it.
    sostenutoHeld_[ch] = sounding_.Ids(channel);
    return;
  }
  sostenutoHeld_[ch].clear();
  for (std::uint32_t id : sostenutoEnded_[ch]) {
    fluid_synth_stop(synth_, id);
  }
  sostenutoEnded_[ch].clear();
}

bool Sequencer::RenderTo(std::int64_t time, double toTick) {
  const double fromSong = songNow_;
  const double fromTick = lastTick_;
  const double span = static_cast<double>(time) - fromSong;
  while (songNow_ < static_cast<double>(time)) {
    const double left = static_cast<double>(time) - songNow_;
    const std::int64_t frames = ScaledFrames(left);
    const double tickNow = fromTick + (toTick - fromTick) * (songNow_ - fromSong) / span;
    BeginStretch(frames, tickNow, toTick);
    const std::int64_t before = rendered_;
    const double pace = left / static_cast<double>(frames);  // song frames per output frame
    if (!Render(frames, true)) {
      return false;
    }
    const std::int64_t done = rendered_ - before;
    songNow_ = done >= frames ? static_cast<double>(time)
                              : songNow_ + pace * static_cast<double>(done);
  }
  return true;
}

std::int64_t Sequencer::ScaledFrames(double songFrames) const {
  return std::max<std::int64_t>(1, std::llround(songFrames * 100.0 / tempo_));
}

void Sequencer::FollowTempo() {
  const std::int32_t tempo =
      shared_.tempo != nullptr ? std::clamp(shared_.tempo->load(), kMinTempo, kMaxTempo) : 100;
  tempoChanged_ = tempo != tempo_;
  tempo_ = tempo;
}

bool Sequencer::Render(std::int64_t frames, bool yieldOnTempo) {
  while (frames > 0) {
    if (ends_.NextEnd() <= rendered_) {
      ends_.SetNow(rendered_);
      ends_.EndDue(synth_);
    }
    int n = static_cast<int>(
        std::min<std::int64_t>({frames, framesPerBuffer_ - filled_, ends_.NextEnd() - rendered_}));
    fluid_synth_write_float(synth_, n, left_.data(), 0, 1, right_.data(), 0, 1);
    if (stereo_) {
      std::int32_t* out = mix_.data() + 2 * filled_;
      for (int i = 0; i < n; ++i) {
        out[2 * i] = ToMix(left_[i]);
        out[2 * i + 1] = ToMix(right_[i]);
      }
    } else {
      std::int32_t* out = mix_.data() + filled_;
      for (int i = 0; i < n; ++i) {
        out[i] = ToMix(left_[i]);  // every voice sounds on the left alone
      }
    }
    filled_ += n;
    frames -= n;
    rendered_ += n;
    if (filled_ == framesPerBuffer_) {
      HandOver(framesPerBuffer_);
      filled_ = 0;
      if (!PollCommands()) {
        return false;
      }
      FollowTempo();
      if (yieldOnTempo && tempoChanged_) {
        return true;
      }
    }
  }
  return true;
}

void Sequencer::BeginStretch(std::int64_t frames, double fromTick, double toTick) {
  const auto pace = [](const Stretch& s) {
    return s.frames > 0 ? (s.to - s.from) / s.frames : 0.0;
  };
  const Stretch next{rendered_, frames, fromTick, toTick};
  if (filled_ == 0) {
    span_.firstTick = fromTick;
  } else {
    // Event times are whole frames, so the pace between events wobbles a
    // little at one tempo; only a change of more than 1 % is a bend.
    const double before = pace(stretch_);
    const double after = pace(next);
    const bool bent = std::abs(after - before) > 0.01 * std::max(std::abs(after), std::abs(before));
    if (bent && span_.bendCount < TickSpan::kMaxBends) {
      span_.bends[span_.bendCount++] = {filled_, fromTick};
    }
  }
  stretch_ = next;
}

double Sequencer::TickAtRendered() const {
  if (stretch_.frames <= 0) return stretch_.from;
  const double into = static_cast<double>(std::min(rendered_ - stretch_.start, stretch_.frames));
  return stretch_.from +
         (stretch_.to - stretch_.from) * into / static_cast<double>(stretch_.frames);
}

void Sequencer::HandOver(std::int32_t frames) {
  span_.frames = frames;
  span_.endTick = TickAtRendered();
  output_.Covers(span_);
  output_.Output(mix_.data(), frames);
  const double end = span_.endTick;
  span_ = TickSpan{};
  span_.firstTick = end;
}

bool Sequencer::PollCommands() {
  if (control_ == nullptr) {
    return true;
  }
  for (;;) {
    std::int32_t value = 0;
    switch (control_->readCommand(&value)) {
      case CommandNone:
        return true;
      case CommandQuit:
        output_.Purge();
        return false;
      case CommandChangeVolume: {
        std::int64_t amp = shared_.amplification->load();
        std::int64_t d = value;
        amp = (d > 0 || amp > -d) ? amp + d : 0;
        amp = std::clamp<std::int64_t>(amp, 0, 800);
        shared_.amplification->store(static_cast<std::int32_t>(amp));
        // FluidSynth applies a new gain to the voices already sounding.
        fluid_synth_set_gain(
            synth_, static_cast<float>(GainForAmplification(static_cast<std::int32_t>(amp))));
        control_->masterVolume(static_cast<std::int32_t>(amp));
        break;
      }
      case CommandSetKeyShift:
        shared_.keyShift->store(value);
        break;
      default:
        break;  // no other command is ever posted; ignore it
    }
  }
}

}  // namespace synth
