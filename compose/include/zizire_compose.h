// zizire composition: label templates rendered to the 1-bit image that
// libzizire prints.
//
// A template (JSON, described in compose/README.md) places text, barcodes,
// pictures, lines and boxes on a label. Texts and barcode values hold
// placeholders ({sku}, {serial}, {date:%d.%m.%Y}, {uid}) that the caller
// fills for each label. Rendering gives a Bitmap whose columns run along the
// feed and whose rows run across the tape, as tall as the tape's image (its
// printed rows plus the edge rows the printer drops).
//
// Every failure is a compose::Error whose message names the element and the
// value at fault; a label that does not fit is refused, never clipped.
#ifndef ZIZIRE_COMPOSE_H
#define ZIZIRE_COMPOSE_H

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "labels/label_image.h"

#if defined(_WIN32)
#define ZIZIRE_COMPOSE_API
#else
#define ZIZIRE_COMPOSE_API __attribute__((visibility("default")))
#endif

namespace compose {

class ZIZIRE_COMPOSE_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The label's dots: 1 = a printed dot. Columns along the feed, rows across
// the tape, row 0 at the tape's top edge.
using Bitmap = labels::LabelBitmap;

// The complete 1-bit bottom-up BMP file of the bitmap, as libzizire's Print
// takes it (palette entry 0 black: a 0 bit is a printed dot).
ZIZIRE_COMPOSE_API std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap);
// An 8-bit grey PNG of the bitmap, black where a dot prints.
ZIZIRE_COMPOSE_API std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap);

// What kind of value a placeholder takes.
enum class PlaceholderKind {
    Column,   // {name}: from the data row or the caller's values
    Counter,  // {name} where the template declares a counter of that name
    Date,     // {date} or {date:FORMAT}: the time of rendering
    Uid,      // {uid}: the UID of the tag inside the label, supplied by the caller
};

struct Placeholder {
    std::string name;  // "sku", "serial", "date", "uid"
    PlaceholderKind kind;
};

// A counter that the template declares: {name} is replaced by its number.
struct CounterSpec {
    std::string name;
    long long start = 1;
    long long step = 1;
    int width = 0;                // zero-padded to this many digits; 0: as long as it is
    std::string reset = "never";  // "never", "daily", "monthly" or "yearly"
};

class TemplateData;

// A loaded and checked template. Cheap to copy (shared, immutable).
class ZIZIRE_COMPOSE_API Template {
public:
    // baseDir resolves relative picture and font paths; Load uses the
    // file's folder.
    static Template Parse(const std::string& json, const std::string& baseDir = ".");
    static Template Load(const std::string& path);

    // Every placeholder the template's texts and values use, each once, in
    // order of first use.
    const std::vector<Placeholder>& Placeholders() const;
    const std::vector<CounterSpec>& Counters() const;
    // The tape width in mm that the template names; 0 when it leaves it to
    // the caller.
    int TapeMm() const;
    // The tapes the template takes when it names several ("tapes"); the
    // caller gives one of them at rendering. Empty when it names none or one.
    const std::vector<int>& Tapes() const;
    // The label's length along the feed, in dots.
    int LengthDots() const;
    const std::string& Name() const;

    std::shared_ptr<const TemplateData> Data() const { return m_data; }

private:
    explicit Template(std::shared_ptr<const TemplateData> data) : m_data(std::move(data)) {}
    std::shared_ptr<const TemplateData> m_data;
};

struct RenderOptions {
    // The tape to render for when the template names none (0: the template
    // must name it). A template's own tape width wins.
    int tapeMm = 0;
    // The time that {date} shows, local time; 0: now.
    std::time_t now = 0;
};

using Values = std::map<std::string, std::string>;

// Renders one label. values holds a value for every placeholder of kind
// Column, Counter and Uid (TakeCounters fills the counters); a missing one
// is an error naming it.
ZIZIRE_COMPOSE_API Bitmap Render(const Template& tmpl, const Values& values,
                                 const RenderOptions& options = {});

// The text of value with its placeholders filled, as Render fills them
// (the batch checks tag data templates with it).
ZIZIRE_COMPOSE_API std::string Fill(const std::string& value, const Values& values, std::time_t now = 0);
// The placeholders of one value text (throws Error on a malformed one).
ZIZIRE_COMPOSE_API std::vector<Placeholder> PlaceholdersOf(const std::string& value,
                                                           const std::vector<CounterSpec>& counters = {});

// Counters kept in a JSON file between runs. Next() reserves a number and
// writes the file through (synced) before it returns the number, so that a
// number is never given twice, even when the process dies right after.
// Within a reset period (a day, month or year of local time) the numbers
// run start, start+step, ...; a new period starts again at start.
class ZIZIRE_COMPOSE_API CounterFile {
public:
    // Reads the file when it exists; a file that is not a counter file is
    // an error (it is never overwritten).
    explicit CounterFile(std::string path);
    // The number after the last one given, formatted to the counter's width.
    std::string Next(const CounterSpec& spec, std::time_t now = 0);
    // The value the next call would give, without taking it.
    std::string Peek(const CounterSpec& spec, std::time_t now = 0) const;
    const std::string& Path() const { return m_path; }

private:
    struct State {
        long long next;
        std::string period;
    };
    long long NextNumber(const CounterSpec& spec, const std::string& period) const;
    void Save() const;
    std::string m_path;
    std::map<std::string, State> m_states;
};

// Takes the next number of every counter the template uses and puts it in
// values under the counter's name.
ZIZIRE_COMPOSE_API void TakeCounters(const Template& tmpl, CounterFile& counters, Values& values,
                                     std::time_t now = 0);

// The text a counter shows for a number: zero-padded to its width.
ZIZIRE_COMPOSE_API std::string FormatCounter(const CounterSpec& spec, long long number);

}  // namespace compose

#endif
