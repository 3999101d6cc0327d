# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The still settings the plug-in formats' host tests hold to orva-host's
# bits, each "name frequency resonance extended": open, a closed low-pass,
# a resonant high-pass, full resonance, and the extended range both ways.
# Where a render takes seconds (Ardour's start-up and export pre-roll), the
# hosts play still_settings_few: open, a resonant low-pass, an extended
# high-pass. Sourced by tests/lv2/host_bits.sh,
# tests/vst3/juce_host/juce_bits.sh and tests/vst3/ardour/ardour_vst3.sh.
# shellcheck disable=SC2034  # used by the scripts that source this
still_settings=(
  "centre 0.5 0 0"
  "lowpass-closed 0 0 0"
  "highpass 0.75 0.5 0"
  "resonance-1 0.3 1 0"
  "extended-lowpass 0.1 0.5 1"
  "extended-highpass 0.9 0 1"
)
# shellcheck disable=SC2034
still_settings_few=("${still_settings[0]}" "${still_settings[3]}" "${still_settings[5]}")
