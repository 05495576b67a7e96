// The facts that this thread's listing learned of the entry it is at, so that the open and the
// GetFileInformationByHandle of that entry a moment later need no examination of their own (an
// entry replaced in between may be described by these facts, as Windows' own find data may be).
// They hold only while the listing stays at that entry: the next listing call forgets them, and
// so does any change this thread makes to the entry through the layer.
#pragma once

#include "platform/posix/entry_facts.h"

namespace posix {

// The listing is at `path`, whose facts are these.
void rememberListedEntry(const char* path, const EntryFacts& facts);
// The listing moves on or ends.
void forgetListedEntry();
// True, with `*facts`, when the listing is at `path` (the very same bytes).
bool recallListedEntry(const char* path, EntryFacts* facts);
// Forgets the facts when they are those of `path`: this thread is changing the entry.
void forgetEntry(const char* path);

// An entry open of `path` itself (no link followed) found it, a link or not. The stream opens of
// that file which most often follow (the restore opens a file for its time first) need not
// look for it again: should it go away or become a link meanwhile, setting the stream's value
// fails at the close, and never through a link.
void rememberExaminedEntry(const char* path, bool isLink);
// True, with `*isLink`, when `path` is the entry this thread examined last, or the one its
// listing is at.
bool recallExistingEntry(const char* path, bool* isLink);

// examineEntry, answered from the listing's facts when it is at `path` and they describe what
// `followLink` asks for (a link's own facts never stand for its target).
bool examineEntryRecalling(const char* path, bool followLink, EntryFacts* facts, int* error);

}  // namespace posix
