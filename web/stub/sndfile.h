// The few names of libsndfile's header that sigrun's audio headers declare their
// members with. The browser build has no libsndfile: the page decodes and encodes
// audio itself, and web/no_audio_files.cpp answers sigrun's audio options with a
// message. Nothing here is called.
#pragma once

#include <cstdint>

typedef struct SNDFILE_tag SNDFILE;
typedef int64_t sf_count_t;
struct SF_INFO {
  sf_count_t frames;
  int samplerate, channels, format, sections, seekable;
};
