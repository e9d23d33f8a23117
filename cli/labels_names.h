// The shared label code that the tool is built on (labels/), by the names
// that the tool's code uses without their namespace.
#ifndef ZIZIRE_CLI_LABELS_NAMES_H
#define ZIZIRE_CLI_LABELS_NAMES_H

#include "labels/files.h"
#include "labels/image.h"
#include "labels/label_image.h"
#include "labels/lxfilo_entries.h"
#include "labels/tag_data.h"
#include "labels/tape.h"
#include "labels/tape_probe.h"
#include "labels/text_codec.h"

namespace cli {

using labels::Bytes;
using labels::BytesToHex;
using labels::CodePointsToUtf8;
using labels::EncodeForTag;
using labels::HexToBytes;
using labels::NormaliseUid;
using labels::SplitList;
using labels::TagCodePageName;
using labels::Utf8ToWide;
using labels::WideToUtf8;

using labels::AtomicReplace;
using labels::CheckOutputFile;
using labels::kMaxInputBytes;
using labels::OutputFile;
using labels::ReadFileBytes;
using labels::SyncFolderOf;
using labels::WriteFileBytes;

using labels::DecodeImage;
using labels::DefaultPictureLimits;
using labels::EncodePng;
using labels::GreyImage;
using labels::LoadImageFile;
using labels::PictureFormatsText;
using labels::PictureLimits;

using labels::BlankBmp;
using labels::BmpRowBytes;
using labels::ComposeLabel;
using labels::EncodeBmp;
using labels::LabelBitmap;
using labels::LabelSettings;
using labels::PlaceLabel;
using labels::Placement;
using labels::RepeatLabel;
using labels::ToGrey;

using labels::FindTape;
using labels::kDotsPerMm;
using labels::kShortestCutLine;
using labels::ParseLength;
using labels::SheetWidthForTape;
using labels::TapeGeometry;
using labels::TapeWidthList;
using labels::TapeWidthsToTry;

using labels::InterpretProbe;
using labels::LoadedTape;
using labels::TapeAnswer;

using labels::BlockRangeMistake;
using labels::BlockRangeText;
using labels::CharacterList;
using labels::kBlockBytes;
using labels::kTagBlocks;
using labels::kTagBytes;
using labels::LockRequest;
using labels::ParseBlockRange;
using labels::ParseLock;

using labels::LastOpenFailure;
using labels::LxfiloAnswer;
using labels::ParseUsbPrinterList;
using labels::UsbPrinter;
using labels::UsbPrinterList;
using labels::UserName;

}  // namespace cli

#endif
