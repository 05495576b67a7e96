// What this thread learned of entries a moment ago, so that the calls that follow on the same
// entry need no examination of their own (an entry replaced in between may be described by these
// facts, as Windows' own find data may be):
// - the facts its listing learned of the entry it is at, which hold while the listing stays there;
// - the facts its last examination of an entry itself learned (an entry open, a stream listing),
//   which hold until this thread changes anything through the layer.
// Any change this thread makes to an entry through the layer forgets what is kept of it.
#pragma once

#include "platform/posix/entry_facts.h"

namespace posix {

// The listing is at `path`, whose facts are these.
void rememberListedEntry(const char* path, const EntryFacts& facts);
// The listing moves on or ends.
void forgetListedEntry();
// True, with `*facts`, when the listing is at `path` (the very same bytes).
bool recallListedEntry(const char* path, EntryFacts* facts);
// This thread is changing the entry at `path`: what is kept of it is forgotten, and so are the
// facts of every entry (a directory's own times change with its entries).
void forgetEntry(const char* path);
// This thread changed something through the layer that forgetEntry does not name: the data of
// an open file, a stream's value.
void noteEntryChange();
// Raised by every change this thread makes through the layer: facts kept at one count are
// recalled at that count only.
unsigned long entryChangeCount();

// An examination of `path` itself (no link followed) found these facts. The stream opens of that
// file which most often follow (the restore opens a file for its time first) need not look for
// it again: should it go away or become a link meanwhile, setting the stream's value fails at the
// close, and never through a link. And an entry open of it before this thread changes anything
// takes these facts.
void rememberExaminedEntry(const char* path, const EntryFacts& facts);
// True, with its lstat in `*st`, when `path` is the entry this thread examined last, or the one
// its listing is at.
bool recallExistingEntry(const char* path, struct stat* st);
// A stream of the file at `path` was set. Where the file system leaves every fact the layer
// reports as it was (the kernel's own file systems change only the change time, which the layer
// never reports), what is kept stays; elsewhere (ntfs-3g, network file systems) the set counts
// as a change.
void noteStreamSet(const char* path);

// examineEntry, answered from kept facts when they are of `path` and describe what `followLink`
// asks for (a link's own facts never stand for its target).
bool examineEntryRecalling(const char* path, bool followLink, EntryFacts* facts, int* error);

}  // namespace posix
