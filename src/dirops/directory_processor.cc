// Backup, restore and clean of one directory through its dump file.
#include "dirops/directory_processor.h"

#include <string.h>

#include "common/bounded_text.h"
#include "common/error_codes.h"
#include "dirops/dump_replacement.h"
#include "dirops/replaced_dump.h"
#include "dirops/safe_names.h"
#include "dump/dump_format.h"
#include "platform/device_names.h"
#include "platform/name_encoding.h"
#include "platform/path_scan.h"
#include "platform/reader_bound.h"
#include "platform/stream_rules.h"

namespace {

const char OPEN_FAILURE_LINE[] = "- unable to find or open dump file\n";
const char DELETE_FAILURE_LINE[] = "- unable to find or delete dump file\n";
const char DUMP_KEPT_LINE[] = "- dump file kept, as not every stream was restored\n";
const char DUMP_KEPT_FOR_LEFT_OUT_LINE[] =
    "- dump file kept, as it records streams that the patterns left out\n";
const char NO_DUMP_LINE[] = "- no dump file\n";
const char TOO_MANY_RECORDS_LINE[] = "- too many records to look for entries not in the dump\n";
const char PREVIOUS_KEPT_LINE[] =
    "- previous dump kept as qelvor.shd.prev, as it holds streams the new one lacks: rename it to "
    "qelvor.shd and restore (/R) to get them back\n";
const char PREVIOUS_NOT_A_DUMP_LINE[] =
    "- qelvor.shd.prev is not a dump: the previous dump, which holds streams the new one lacks, "
    "stays\n";

// What a backup's selection makes of a listed entry. Neither the dump, nor the new dump being
// written, nor the previous one kept ever describes itself; the switches leave out the others.
enum class Selection { Never, Selected, DirectoryLeftOut, HiddenLeftOut, EncryptedLeftOut };

Selection selectionOf(const char* name, uint32_t attributes, ModeFlags modeFlags) {
    if (platform::isSelfOrParentName(name)) return Selection::Never;
    if (equalsFoldingAscii(name, DUMP_FILE_NAME) || equalsFoldingAscii(name, NEW_DUMP_FILE_NAME) ||
        equalsFoldingAscii(name, PREVIOUS_DUMP_FILE_NAME))
        return Selection::Never;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(modeFlags & MODE_DIRECTORIES))
        return Selection::DirectoryLeftOut;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) && !(modeFlags & MODE_HIDDEN))
        return Selection::HiddenLeftOut;
    if ((modeFlags & MODE_SKIP_ENCRYPTED) && (attributes & FILE_ATTRIBUTE_ENCRYPTED) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Selection::EncryptedLeftOut;
    return Selection::Selected;
}

bool isSelectedByFlags(const char* name, uint32_t attributes, ModeFlags modeFlags) {
    return selectionOf(name, attributes, modeFlags) == Selection::Selected;
}

// The count of the entries with named streams that `selection` leaves out; null for one that
// no switch would take in.
uint32_t* leftOutCount(RunCounters& counters, Selection selection) {
    switch (selection) {
    case Selection::DirectoryLeftOut:
        return &counters.leftOutDirectories;
    case Selection::HiddenLeftOut:
        return &counters.leftOutHidden;
    case Selection::EncryptedLeftOut:
        return &counters.leftOutEncrypted;
    default:
        return nullptr;
    }
}

// CON, NUL, a name ending in a dot or a space: on Windows opening it opens a device or another
// file.
bool isDeviceName(const char* name) {
    return platform::isReservedDeviceName(reinterpret_cast<const uint8_t*>(name),
                                          static_cast<int32_t>(strlen(name)));
}

}  // namespace

DirectoryProcessor::DirectoryProcessor(OutputSink& console, RunCounters& counters,
                                       const RunFilters& filters, platform::FileSystem& files)
    : console_(console),
      counters_(counters),
      filters_(filters),
      files_(files),
      dumpSink_(LineEnds::CrLf),
      fileDumper_(console, counters, filters.streams, files),
      restorer_(console, counters, filters.streams, files),
      verifier_(console, counters, filters.streams, files),
      dirPartLength_(0) {}

// The selection of the switches, and with /D no directory that an /XD: pattern leaves out.
bool DirectoryProcessor::isSelected(const char* name, uint32_t attributes,
                                    ModeFlags modeFlags) const {
    return isSelectedByFlags(name, attributes, modeFlags) && !isLeftOutByPattern(name, attributes);
}

// A directory that an /XD: pattern leaves out.
bool DirectoryProcessor::isLeftOutByPattern(const char* name, uint32_t attributes) const {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && filters_.directories.matchesPattern(name);
}

// Whether the system opens `path`: the limit is the system's, not the program's.
bool DirectoryProcessor::fits(const std::string& path) {
    return files_.pathFits(path.c_str(), static_cast<uint32_t>(path.size()));
}

// Puts the directory part of `path` at the start of entryPath: the path itself when it ends in
// a separator, else the path and the appended separator; "." and a separator for "".
int32_t DirectoryProcessor::buildDirectoryPart(const char* path) {
    entryPath_.assign(path[0] == '\0' ? "." : path);
    if (!fits(entryPath_)) return DIR_PATH_TOO_LONG;
    // Only the last character is looked at: on Windows "C:" takes no separator.
    int32_t length = static_cast<int32_t>(entryPath_.size());
    if (path[0] == '\0' || !platform::endsInSeparator(path, length)) {
        entryPath_ += platform::APPENDED_SEPARATOR;
        if (!fits(entryPath_)) return DIR_PART_TOO_LONG;
    }
    dirPartLength_ = static_cast<int32_t>(entryPath_.size());
    return 0;
}

// Writes `name` after the directory part of entryPath, or returns false, leaving entryPath as
// it was, when the system would not open the whole path.
bool DirectoryProcessor::appendName(const char* name) {
    candidatePath_.assign(entryPath_, 0, static_cast<size_t>(dirPartLength_));
    candidatePath_.append(name);
    if (!fits(candidatePath_)) return false;
    entryPath_.swap(candidatePath_);
    return true;
}

// The directory part followed by `name` into `out`; false when it does not fit.
bool DirectoryProcessor::buildPathIn(const char* name, std::string* out) {
    if (!appendName(name)) return false;
    out->assign(entryPath_);
    return true;
}

// The listing about to be read is of the search in entryPath.
void DirectoryProcessor::beginKeeping() {
    if (kept_ != nullptr) kept_->begin(entryPath_.c_str());
}

void DirectoryProcessor::printEcho(const char* path) {
    console_.putString(path);
    console_.putChar('\n');
    console_.flush();
}

// Counts the failed directory once per mode and writes its error line. `failedEntries` entries
// or files of the directory have failed before, and counted the directory already.
int32_t DirectoryProcessor::errorExit(ModeFlags modeFlags, int32_t result,
                                      uint32_t failedEntries) {
    if (isBackup(modeFlags) && failedEntries == 0) ++counters_.backupDirErrors;
    if ((modeFlags & (MODE_RESTORE | MODE_VERIFY)) && failedEntries == 0) {
        ++counters_.restoreDirErrors;
    }
    if (modeFlags & MODE_CLEAN) ++counters_.cleanDirErrors;
    console_.putString("- error ");
    console_.putDecimal(static_cast<uint32_t>(result));
    console_.putChar('\n');
    console_.flush();
    return result;
}

int32_t DirectoryProcessor::openFailure(ModeFlags modeFlags) {
    console_.putString(OPEN_FAILURE_LINE);
    return errorExit(modeFlags, DIR_DUMP_NOT_OPENED, 0);
}

// The dump could not be opened for reading: a file that is there and refused its open could not
// be read (a dump of mode 000, one another program holds locked); anything else is missing or
// no dump. entryPath holds the dump path.
int32_t DirectoryProcessor::dumpOpenFailure(ModeFlags modeFlags, const platform::Status& failure) {
    if (!failure.isMissing()) {
        uint32_t attributes = 0;
        if (files_.attributesOf(entryPath_.c_str(), &attributes).ok() &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return errorExit(modeFlags, RESTORE_READ_FAILED, 0);
        }
    }
    return openFailure(modeFlags);
}

// A clean removes what an interrupted backup left, but never the new dump of a backup that is
// writing it. entryPath holds the dump path, before and after.
int32_t DirectoryProcessor::removeLeftoverOfBackup() {
    if (!buildPathIn(NEW_DUMP_FILE_NAME, &newDumpPath_)) return 0;  // no such name can exist
    appendName(DUMP_FILE_NAME);
    // Any other file of that name is the user's, and not the clean's business.
    return removeLeftoverNewDump(files_, newDumpPath_.c_str()) == DIR_NEW_DUMP_IN_USE
               ? DIR_NEW_DUMP_IN_USE
               : 0;
}

// The previous dump a backup kept goes with the dump, when it is one. entryPath holds the dump
// path, before and after.
void DirectoryProcessor::deletePreviousDump() {
    bool built = buildPathIn(PREVIOUS_DUMP_FILE_NAME, &sidePath_);
    appendName(DUMP_FILE_NAME);
    const char* previousPath = sidePath_.c_str();
    uint32_t attributes = 0;
    if (!built || !files_.attributesOf(previousPath, &attributes).ok()) return;
    if (existingDumpMayBeReplaced(files_, previousPath)) deleteDump(files_, previousPath);
}

// A clean also removes the scratch streams that an interrupted restore on Windows may have left
// on the directory's entries (where no scratch streams arise, it asks nothing). One that a live
// restore holds open stays: its removal fails. entryPath holds the dump path, before and after.
void DirectoryProcessor::removeLeftoverScratchStreams() {
    if (!platform::SCRATCH_STREAMS_ARISE || !appendName("*")) return;
    std::unique_ptr<platform::DirectoryListing> listing;
    if (files_.search(entryPath_.c_str(), false, &listing).ok()) {
        platform::ListedEntry entry;
        while (listing->next(&entry).ok()) {
            if (platform::isSelfOrParentName(entry.name) || !appendName(entry.name)) continue;
            for (const char16_t* scratch :
                 {platform::NEW_VALUE_SCRATCH_STREAM, platform::OLD_VALUE_SCRATCH_STREAM}) {
                files_.removeStream(entryPath_.c_str(), scratch, platform::SCRATCH_STREAM_UNITS);
            }
        }
    }
    appendName(DUMP_FILE_NAME);
}

// Restore and clean: entryPath holds the dump path.
int32_t DirectoryProcessor::restoreOrClean(ModeFlags modeFlags) {
    if (modeFlags & MODE_CLEAN) {
        int32_t leftover = removeLeftoverOfBackup();
        if (leftover != 0) return errorExit(modeFlags, leftover, 0);
    }
    DumpFile dumpFile;
    platform::Status opened = openDumpForReading(files_, entryPath_.c_str(), &dumpFile);
    if (!opened.ok()) return dumpOpenFailure(modeFlags, opened);
    if (!beginsWithSignature(*dumpFile)) {
        dumpFile.reset();
        return openFailure(modeFlags);
    }
    RestoreResult restored = {0, 0, false, 0};
    if (modeFlags & MODE_RESTORE) {
        restored = restorer_.restoreStreams(*dumpFile, entryPath_.c_str(), dirPartLength_);
    }
    dumpFile.reset();
    // Files that failed count the directory once, as a backup's failed entries do, and leave
    // its result a success.
    if (restored.anyFailed()) ++counters_.restoreDirErrors;
    if (restored.error != 0) {
        return errorExit(modeFlags, restored.error, restored.anyFailed() ? 1 : 0);
    }
    if (modeFlags & MODE_CLEAN) {
        removeLeftoverScratchStreams();
        return keepDumpOrDelete(restored, modeFlags);
    }
    console_.flush();
    return 0;
}

// /R /C after a restore that ended with the dump: the dump is the only copy of what could not
// be restored, and of the streams the patterns left out, so it is deleted only when neither
// exists. A stream left out on purpose is no error.
int32_t DirectoryProcessor::keepDumpOrDelete(const RestoreResult& restored, ModeFlags modeFlags) {
    bool anyFailed = restored.anyFailed();
    if (anyFailed || restored.streamsLeftOut != 0) {
        console_.putString(anyFailed ? DUMP_KEPT_LINE : DUMP_KEPT_FOR_LEFT_OUT_LINE);
        if (anyFailed) ++counters_.cleanDirErrors;
        console_.flush();
        return 0;
    }
    if (!deleteDump(files_, entryPath_.c_str())) {
        console_.putString(DELETE_FAILURE_LINE);
        return errorExit(modeFlags, DIR_DUMP_NOT_DELETED, 0);
    }
    ++counters_.dumpFilesDeleted;
    deletePreviousDump();
    console_.flush();
    return 0;
}

void DirectoryProcessor::printEntryLine(const char* name, bool hasNamedAlternateData) {
    console_.putString(hasNamedAlternateData ? "  * " : "    ");
    console_.putString(name);
    console_.putChar('\n');
}

void DirectoryProcessor::printEntryError(int32_t code, const char* name, uint32_t& failedEntries) {
    if (failedEntries++ == 0) ++counters_.backupDirErrors;
    console_.putString("error ");
    console_.putDecimal(static_cast<uint32_t>(code));
    console_.putString(" at : ");
    writeNameOnOneLine(console_, name);
    console_.putChar('\n');
}

// Counts an entry that the switches leave out when it has named streams: the summary says how
// many were left out, and which switch takes them in.
void DirectoryProcessor::countWithNamedStreams(const char* name, const platform::EntryFacts& listed,
                                               uint32_t& count) {
    if (appendName(name) && verifier_.entryHasNamedStreams(entryPath_.c_str(), &listed)) ++count;
}

// Dumps every selected entry of the open listing into dumpSink. An entry whose full path does
// not fit is left out of the dump (a cut path is never dumped), gets an entry error line with
// DIR_ENTRY_PATH_TOO_LONG and counts as a failed entry; the directory then ends with that code.
DirectoryProcessor::ListingOutcome DirectoryProcessor::dumpEntries(
    platform::DirectoryListing& listing, ModeFlags modeFlags, platform::ReaderBound& readers) {
    ListingOutcome outcome;
    platform::ListedEntry entry;
    platform::Status next;
    while ((next = listing.next(&entry)).ok()) {
        if (kept_ != nullptr) kept_->take(entry);
        dumpEntry(entry, modeFlags, readers, outcome);
    }
    outcome.listingBroke = next.failure != platform::Failure::EndOfListing;
    if (kept_ != nullptr) kept_->end(!outcome.listingBroke);
    return outcome;
}

void DirectoryProcessor::dumpEntry(const platform::ListedEntry& entry, ModeFlags modeFlags,
                                   platform::ReaderBound& readers, ListingOutcome& outcome) {
    const char* name = entry.name;
    Selection selection = selectionOf(name, entry.facts.attributes, modeFlags);
    if (selection != Selection::Selected) {
        if (uint32_t* count = leftOutCount(counters_, selection)) {
            countWithNamedStreams(name, entry.facts, *count);
        }
        return;
    }
    if (isLeftOutByPattern(name, entry.facts.attributes)) return;
    if (holdsLineBreak(name)) {
        // A dump is made of lines: no file line can carry the name, and no restore could find
        // its file again.
        ++counters_.fileErrors;
        printEntryError(DUMP_ERROR_NAME_HAS_LINE_BREAK, name, outcome.failedEntries);
    } else if (files_.nameStandsForAnother(name) || isDeviceName(name)) {
        // Never opened under a name that stands for another file or for a device.
        ++counters_.fileErrors;
        printEntryError(DUMP_ERROR_NAME_NOT_CARRIED, name, outcome.failedEntries);
    } else if (!appendName(name)) {
        outcome.entryPathTooLong = true;
        printEntryError(DIR_ENTRY_PATH_TOO_LONG, name, outcome.failedEntries);
    } else {
        DumpResult dumped =
            fileDumper_.dumpFileStreams(dumpSink_, entryPath_.c_str(), &entry.facts);
        ++outcome.records;
        // The dump holds this file's values now: it is to be no wider open than the file.
        if (dumped.hasNamedAlternateData) readers.narrowTo(&entry.facts);
        if (dumped.error != 0) {
            printEntryError(dumped.error, name, outcome.failedEntries);
        } else {
            printEntryLine(name, dumped.hasNamedAlternateData);
        }
    }
    console_.flush();
}

// Once the listing has ended: renames the new dump over the old one when it is whole, else
// removes it and leaves the old one as it was. Returns the directory's result, where a dump
// that could not be written or put in place comes before a path that did not fit, and that
// before a listing error. entryPath holds the dump path.
int32_t DirectoryProcessor::putNewDumpInPlace(const char* newDumpPath,
                                              const ListingOutcome& outcome, bool written,
                                              ModeFlags modeFlags,
                                              const platform::ReaderBound& readers) {
    if (!written) {
        discardNewDump(files_, newDumpPath);
        return DIR_DUMP_NOT_WRITTEN;
    }
    int32_t entryResult = outcome.entryPathTooLong ? DIR_ENTRY_PATH_TOO_LONG : 0;
    if (outcome.listingBroke) {
        // The entries after the break are missing: the previous dump still describes them.
        discardNewDump(files_, newDumpPath);
        return entryResult != 0 ? entryResult : DIR_LISTING_FAILED;
    }
    if (replacedDumpHoldsMore(modeFlags)) {
        int32_t kept = keepReplacedDump(readers);
        if (kept != 0) {
            discardNewDump(files_, newDumpPath);
            return kept;
        }
    }
    if (!commitNewDump(files_, newDumpPath, entryPath_.c_str())) return DIR_DUMP_NOT_WRITTEN;
    return entryResult;
}

// Whether the new dump was meant to hold the streams of `file`, a file that the replaced dump
// records streams of and the new one lacks some of: a file that is gone, or one whose name no
// entry has, was; one that this backup's switches leave out on purpose was not.
bool DirectoryProcessor::fileIsLost(void* context, const uint8_t* file, uint32_t length) {
    LostFileQuestion& question = *static_cast<LostFileQuestion*>(context);
    DirectoryProcessor& self = *question.processor;
    // As a path's name: it ends at its first NUL.
    self.lostName_.assign(reinterpret_cast<const char*>(file), length);
    const char* name = self.lostName_.c_str();
    if (!self.appendName(name)) return true;
    uint32_t attributes = 0;
    if (!self.files_.attributesOf(self.entryPath_.c_str(), &attributes).ok()) return true;
    Selection selection = selectionOf(name, attributes, question.modeFlags);
    // A directory that an /XD: pattern leaves out is left out on purpose.
    if (selection == Selection::Selected) return !self.isLeftOutByPattern(name, attributes);
    return selection == Selection::Never;
}

// Whether the dump about to be replaced records a stream, of a file that the new backup's
// switches take in, which the new dump lacks: its value would then exist nowhere else.
// entryPath holds the dump path, before and after.
bool DirectoryProcessor::replacedDumpHoldsMore(ModeFlags modeFlags) {
    buildPathIn(DUMP_FILE_NAME, &sidePath_);  // it fitted before the listing
    LostFileQuestion question{this, modeFlags};
    bool holdsMore = replacedDump_.holdsMore(files_, sidePath_.c_str(), filters_.streams,
                                             &DirectoryProcessor::fileIsLost, &question);
    appendName(DUMP_FILE_NAME);
    return holdsMore;
}

// Copies the dump about to be replaced to PREVIOUS_DUMP_FILE_NAME (one generation: an older one
// there goes), no wider open than the new dump's files allow. A file of that name that is no
// dump is never replaced: the old dump then stays where it is, and the new one is not put in
// place. entryPath holds the dump path, before and after.
int32_t DirectoryProcessor::keepReplacedDump(const platform::ReaderBound& readers) {
    if (!buildPathIn(PREVIOUS_DUMP_FILE_NAME, &sidePath_)) {
        appendName(DUMP_FILE_NAME);
        return DIR_DUMP_PATH_TOO_LONG;
    }
    appendName(DUMP_FILE_NAME);
    const char* previousPath = sidePath_.c_str();
    if (!previousDumpMayBeReplaced(files_, previousPath)) {
        console_.putString(PREVIOUS_NOT_A_DUMP_LINE);
        return DIR_DUMP_NOT_WRITTEN;
    }
    // A copy, so that the dump's name never stands empty: the new dump replaces the old one
    // in one rename, as ever.
    if (!copyDump(files_, entryPath_.c_str(), previousPath, readers, previousCopy_)) {
        return DIR_DUMP_NOT_WRITTEN;
    }
    console_.putString(PREVIOUS_KEPT_LINE);
    return 0;
}

int32_t DirectoryProcessor::backUpDirectory(ModeFlags modeFlags) {
    if (!appendName("*")) return errorExit(modeFlags, DIR_PATTERN_TOO_LONG, 0);
    std::unique_ptr<platform::DirectoryListing> listing;
    if (!files_.search(entryPath_.c_str(), false, &listing).ok()) {
        return errorExit(modeFlags, DIR_SEARCH_FAILED, 0);
    }
    beginKeeping();
    if (!buildPathIn(NEW_DUMP_FILE_NAME, &newDumpPath_) || !appendName(DUMP_FILE_NAME)) {
        return errorExit(modeFlags, DIR_DUMP_PATH_TOO_LONG, 0);
    }
    const char* newDumpPath = newDumpPath_.c_str();

    // The dump is written under the new name and renamed over the old one once complete.
    if (!existingDumpMayBeReplaced(files_, entryPath_.c_str())) return openFailure(modeFlags);
    // Armed before it is created when no file has its name, so that an interrupt during the
    // creation leaves nothing; a file already there is never armed before it is known to be a
    // leftover of this program's.
    uint32_t attributes = 0;
    bool nameFree = !files_.attributesOf(newDumpPath, &attributes).ok();
    NewDumpFile dumpFile;
    int32_t created = nameFree && !newDump_.beginCreating(newDumpPath)
                          ? DIR_DUMP_NOT_WRITTEN
                          : createNewDump(files_, newDumpPath, &dumpFile);
    if (created != 0) {
        newDump_.disarm();
        if (created == DIR_DUMP_NOT_OPENED) return openFailure(modeFlags);
        return errorExit(modeFlags, created, 0);
    }
    if (nameFree) {
        newDump_.created();
    } else {
        newDump_.arm(newDumpPath);
    }
    newDump_.holdOpen(dumpFile.get());
    dumpSink_.clearFailures();
    dumpSink_.attachPrimary(dumpFile.get());
    dumpSink_.putString(DUMP_SIGNATURE);
    dumpSink_.putChar('\n');
    dumpSink_.putString(CHECKED_DUMP_MARKER);
    dumpSink_.putChar('\n');
    writePatternLines(dumpSink_, filters_.streams);
    // A leftover of a backup that dies from here on begins with the signature: the next backup
    // recognises and replaces it.
    dumpSink_.flush();

    platform::ReaderBound readers;
    replacedDump_.newStreams().clear();
    fileDumper_.gatherRecordedStreamsIn(&replacedDump_.newStreams());
    ListingOutcome outcome = dumpEntries(*listing, modeFlags, readers);
    fileDumper_.gatherRecordedStreamsIn(nullptr);
    listing.reset();
    // The count lets a restore tell a dump cut short after a whole record.
    dumpSink_.putString(DUMP_END_PREFIX);
    dumpSink_.putDecimal(outcome.records);
    dumpSink_.putString(DUMP_END_SUFFIX);
    dumpSink_.putChar('\n');
    dumpSink_.detachPrimary();
    appendName(DUMP_FILE_NAME);  // it fitted before the listing
    files_.giveDumpItsAccess(*dumpFile, entryPath_.c_str(), readers);
    newDump_.holdOpen(nullptr);
    bool closed = dumpFile->close().ok();
    bool written = closed && (dumpSink_.failedTargets() & TARGET_PRIMARY) == 0;
    int32_t result = putNewDumpInPlace(newDumpPath, outcome, written, modeFlags, readers);
    newDump_.disarm();
    if (result != 0) return errorExit(modeFlags, result, outcome.failedEntries);
    console_.flush();
    return 0;
}

// The echo line comes first, so that every line about the directory, its errors too, stands
// under its name.
int32_t DirectoryProcessor::processDirectory(const char* path, ModeFlags modeFlags) {
    if (kept_ != nullptr) kept_->drop();
    printEcho(path);
    int32_t result = buildDirectoryPart(path);
    if (result != 0) return errorExit(modeFlags, result, 0);
    if (isBackup(modeFlags)) return backUpDirectory(modeFlags);
    if (!appendName(DUMP_FILE_NAME)) {
        return errorExit(modeFlags, DIR_DUMP_PATH_TOO_LONG, 0);
    }
    if (modeFlags & MODE_VERIFY) return verifyDirectory(modeFlags);
    return restoreOrClean(modeFlags);
}

// Verify: entryPath holds the dump path. The dump's records are compared with their files, then
// the entries a backup would record that have named streams and no record are named. A
// directory without a dump says so, and each of its entries with named streams is named. The
// directory is listed once, before the dump is read: the listing's facts serve both.
int32_t DirectoryProcessor::verifyDirectory(ModeFlags modeFlags) {
    DumpFile dumpFile;
    platform::Status opened = openDumpForReading(files_, entryPath_.c_str(), &dumpFile);
    if (!opened.ok()) {
        if (opened.failure != platform::Failure::FileNotFound) {
            return dumpOpenFailure(modeFlags, opened);
        }
        console_.putString(NO_DUMP_LINE);
        ++counters_.dumpsMissing;
        verifier_.forgetRecords();
        return reportEntriesNotInDump(modeFlags, nullptr);
    }
    if (!beginsWithSignature(*dumpFile)) {
        dumpFile.reset();
        return openFailure(modeFlags);
    }
    readListingOfDirectory();
    verifier_.useListedFacts(&listed_);
    RestoreResult verified = verifier_.verifyStreams(*dumpFile, entryPath_.c_str(), dirPartLength_);
    verifier_.useListedFacts(nullptr);
    dumpFile.reset();
    bool anyFailed = verified.anyFailed();
    if (anyFailed) ++counters_.restoreDirErrors;
    // After a failure of the dump itself its records are not all known.
    int32_t result = verified.error != 0
                         ? errorExit(modeFlags, verified.error, anyFailed ? 1 : 0)
                         : reportEntriesNotInDump(modeFlags, &listed_, anyFailed ? 1 : 0);
    listed_.clear();
    return result;
}

// Reads the listing of the directory into listed; entryPath holds the dump path, before and
// after. A pattern that does not fit is left to the report, which says so.
void DirectoryProcessor::readListingOfDirectory() {
    bool built = buildPathIn("*", &sidePath_);
    appendName(DUMP_FILE_NAME);
    if (built) {
        listed_.read(files_, sidePath_.c_str());
    } else {
        listed_.clear();
    }
}

// In listing order, each entry the backup's selection takes that has named streams and no
// record; each counts as a file that differs. The entries are `listed`'s when it holds the
// whole listing, else the directory is listed here. A listing that breaks off leaves entries
// unchecked: the directory fails with the backup's listing error. `failedFiles` of the
// directory have failed before, and counted it already.
int32_t DirectoryProcessor::reportEntriesNotInDump(ModeFlags modeFlags,
                                                   const ListedDirectory* listed,
                                                   uint32_t failedFiles) {
    const RecordNames& records = verifier_.records();
    if (!records.isComplete()) {
        console_.putString(TOO_MANY_RECORDS_LINE);
        ++counters_.uncheckedListings;
        console_.flush();
        return 0;
    }
    if (!appendName("*")) return errorExit(modeFlags, DIR_PATTERN_TOO_LONG, 0);
    beginKeeping();
    platform::Status end;
    if (listed != nullptr && listed->searched() && listed->keptWhole()) {
        for (size_t i = 0; i < listed->size(); ++i) reportIfNotInDump(listed->entry(i), modeFlags);
        end = listed->end();
    } else {
        std::unique_ptr<platform::DirectoryListing> listing;
        bool searched = listed != nullptr && !listed->searched()
                            ? false
                            : files_.search(entryPath_.c_str(), false, &listing).ok();
        if (!searched) return errorExit(modeFlags, DIR_SEARCH_FAILED, 0);
        platform::ListedEntry entry;
        while ((end = listing->next(&entry)).ok()) reportIfNotInDump(entry, modeFlags);
    }
    bool broke = end.failure != platform::Failure::EndOfListing;
    if (kept_ != nullptr) kept_->end(!broke);
    if (broke) return errorExit(modeFlags, DIR_LISTING_FAILED, failedFiles);
    console_.flush();
    return 0;
}

void DirectoryProcessor::reportIfNotInDump(const platform::ListedEntry& entry,
                                           ModeFlags modeFlags) {
    if (kept_ != nullptr) kept_->take(entry);
    const uint8_t* name = reinterpret_cast<const uint8_t*>(entry.name);
    int32_t length = static_cast<int32_t>(strlen(entry.name));
    if (!isSelected(entry.name, entry.facts.attributes, modeFlags) ||
        verifier_.records().contains(name, length)) {
        return;
    }
    if (!appendName(entry.name) ||
        !verifier_.entryHasNamedStreams(entryPath_.c_str(), &entry.facts)) {
        return;
    }
    console_.putString("  ! ");
    console_.putString(entry.name);
    console_.putString(": not in the dump\n");
    ++counters_.filesVerified;
    ++counters_.filesDiffering;
}
