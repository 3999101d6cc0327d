// SPDX-License-Identifier: MIT
/* A stand-in for the ALSA sequencer, preloaded into qtractor
 * (LD_PRELOAD=liborva_alsa_seq_stub.so) on a machine without /dev/snd/seq:
 * qtractor refuses to start its audio engine when its MIDI engine cannot
 * open the sequencer, and the audio test needs no MIDI at all.
 *
 * Only the calls that take a sequencer handle are replaced; the ones that
 * read and write info records (snd_seq_port_info_set_port and the like)
 * stay alsa-lib's own, since they touch no device. The sequencer here has
 * no other clients and never delivers an event: its poll descriptor is the
 * read end of a pipe that nobody writes. Every call succeeds, except the
 * queries, which find nothing.
 *
 * No alsa-lib header is needed: the handle and the records are opaque to
 * the caller, so they are plain pointers here.
 */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct {
  int pipe[2];
  int nextPort;
} StubSeq;

enum { StubClientId = 128 };

int snd_seq_open(void** seq, const char* name, int streams, int mode) {
  (void)name, (void)streams, (void)mode;
  StubSeq* stub = calloc(1, sizeof *stub);
  if (stub == NULL) {
    return -ENOMEM;
  }
  if (pipe(stub->pipe) != 0) {
    free(stub);
    return -errno;
  }
  *seq = stub;
  return 0;
}

int snd_seq_close(void* seq) {
  StubSeq* stub = seq;
  close(stub->pipe[0]);
  close(stub->pipe[1]);
  free(stub);
  return 0;
}

int snd_seq_poll_descriptors_count(void* seq, short events) {
  (void)seq, (void)events;
  return 1;
}

int snd_seq_poll_descriptors(void* seq, struct pollfd* fds, unsigned int space, short events) {
  const StubSeq* stub = seq;
  if (space < 1) {
    return 0;
  }
  fds[0].fd = stub->pipe[0];
  fds[0].events = events;
  fds[0].revents = 0;
  return 1;
}

int snd_seq_client_id(void* seq) {
  (void)seq;
  return StubClientId;
}

int snd_seq_create_simple_port(void* seq, const char* name, unsigned int caps, unsigned int type) {
  (void)name, (void)caps, (void)type;
  return ((StubSeq*)seq)->nextPort++;
}

int snd_seq_event_input(void* seq, void** event) {
  (void)seq;
  *event = NULL;
  return -EAGAIN;
}

/* The calls below ignore their arguments: they answer the same whatever
 * is asked. */
#pragma GCC diagnostic ignored "-Wunused-parameter"

/* Queries: there is nobody else on this sequencer. */
#define STUB_NOT_FOUND(name, ...) \
  int name(void* seq, __VA_ARGS__) { return -ENOENT; }
STUB_NOT_FOUND(snd_seq_query_next_client, void* info)
STUB_NOT_FOUND(snd_seq_query_next_port, void* info)
STUB_NOT_FOUND(snd_seq_query_port_subscribers, void* subscribers)
STUB_NOT_FOUND(snd_seq_get_any_client_info, int client, void* info)
STUB_NOT_FOUND(snd_seq_get_any_port_info, int client, int port, void* info)

/* Everything else succeeds and changes nothing. */
#define STUB_OK(name, ...) \
  int name(void* seq, __VA_ARGS__) { return 0; }
STUB_OK(snd_seq_set_client_name, const char* name)
STUB_OK(snd_seq_free_queue, int queue)
STUB_OK(snd_seq_control_queue, int queue, int type, int value, void* event)
STUB_OK(snd_seq_get_queue_status, int queue, void* status)
STUB_OK(snd_seq_get_queue_tempo, int queue, void* tempo)
STUB_OK(snd_seq_set_queue_tempo, int queue, void* tempo)
STUB_OK(snd_seq_set_queue_timer, int queue, void* timer)
STUB_OK(snd_seq_delete_simple_port, int port)
STUB_OK(snd_seq_get_port_info, int port, void* info)
STUB_OK(snd_seq_set_port_info, int port, void* info)
STUB_OK(snd_seq_subscribe_port, void* subscription)
STUB_OK(snd_seq_unsubscribe_port, void* subscription)
STUB_OK(snd_seq_event_output, void* event)
STUB_OK(snd_seq_event_output_direct, void* event)
STUB_OK(snd_seq_event_input_pending, int fetch)
STUB_OK(snd_seq_remove_events, void* criteria)
#define STUB_OK_PLAIN(name) \
  int name(void* seq) { return 0; }
STUB_OK_PLAIN(snd_seq_alloc_queue)
STUB_OK_PLAIN(snd_seq_drain_output)
STUB_OK_PLAIN(snd_seq_drop_output)
STUB_OK_PLAIN(snd_seq_drop_input)
