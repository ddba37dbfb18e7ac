// Every export that takes a host stream, run over a representative file while
// one host callback after another fails: each consumed failure must make the
// export fail, and no stream it opened may stay open. The sanitizer build
// catches whatever a failure path leaks.
#include "exifFileFixtures.h"
#include "heapFileFixtures.h"
#include "hostStream.h"
#include "iimFixtures.h"
#include "jpegFixtures.h"
#include "probeFixtures.h"
#include "replaceFixtures.h"
#include "replaceTestSupport.h"
#include "tqParse.h"
#include "tr2Fixtures.h"
#include "trailerFixtures.h"
#include "waveFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using fixtures::Bytes;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// The host streams one run of an export takes, built afresh for every run.
using Hosts = std::vector<std::unique_ptr<HostStream>>;

Hosts hostsOver(std::initializer_list<Bytes> contents) {
    Hosts hosts;
    for (const Bytes &bytes : contents) hosts.push_back(std::make_unique<HostStream>(bytes));
    return hosts;
}

// Which call of which stream failed.
struct Injection {
    size_t stream; // index into Hosts
    Call call;
    int nth; // 1-based count of calls of that kind
};

constexpr int32_t kInjectedError = 0x5A5A;

const char *callName(Call c) {
    switch (c) {
    case Call::Open: return "Open";
    case Call::Close: return "Close";
    case Call::Read: return "Read";
    case Call::Write: return "Write";
    case Call::Seek: return "Seek";
    case Call::Tell: return "Tell";
    default: return "other";
    }
}

std::string describe(const Injection &i) {
    return "stream " + std::to_string(i.stream) + ", " + callName(i.call) + " #" +
           std::to_string(i.nth);
}

// Runs the export once without a failure (it must succeed on the file given),
// once more with hosts that deliver every read in pieces of three bytes
// (hosts promise the full count except at the end of the data, so the export
// may fail; when it succeeds every stream holds what the clean run left, and
// either way no stream stays open), then once for every call it makes of each
// stream: Open, Read, Write, Seek,
// Tell and Close, call k for k = 1, 2, ... until the export makes fewer than
// k calls of that kind. Every run whose failure was consumed must return
// non-zero and leave no stream open that it opened (unless Close itself
// failed); check adds what is particular to the export.
void forEachInjectedFailure(
    const std::function<Hosts()> &makeHosts, const std::function<kvlResult(Hosts &)> &runExport,
    const std::function<void(const Injection &, kvlResult, Hosts &)> &check = nullptr) {
    std::vector<Bytes> clean;
    {
        Hosts hosts = makeHosts();
        ASSERT_EQ(runExport(hosts), 0u) << "the export must succeed without a failure";
        for (const auto &host : hosts) clean.push_back(host->data());
    }
    {
        Hosts hosts = makeHosts();
        for (const auto &host : hosts) host->setReadPiece(3);
        const kvlResult result = runExport(hosts);
        for (size_t t = 0; t < hosts.size(); ++t) {
            EXPECT_FALSE(hosts[t]->isOpen()) << "short reads: stream " << t << " left open";
            if (result == 0) {
                EXPECT_EQ(hosts[t]->data(), clean[t]) << "short reads, stream " << t;
            }
        }
    }
    const size_t streams = makeHosts().size();
    for (size_t s = 0; s < streams; ++s) {
        for (Call call :
             {Call::Open, Call::Read, Call::Write, Call::Seek, Call::Tell, Call::Close}) {
            for (int k = 1;; ++k) {
                Hosts hosts = makeHosts();
                hosts[s]->failCall(call, k, kInjectedError);
                kvlResult result = runExport(hosts);
                if (hosts[s]->calls(call) < k) break; // no k-th call: this kind is done
                Injection injection{s, call, k};
                SCOPED_TRACE(describe(injection));
                EXPECT_NE(result, 0u);
                for (size_t t = 0; t < hosts.size(); ++t) {
                    bool closeFailed = t == s && call == Call::Close;
                    EXPECT_TRUE(!hosts[t]->isOpen() || closeFailed)
                        << "stream " << t << " left open";
                }
                if (check) check(injection, result, hosts);
            }
        }
    }
}

Bytes representativeJpeg() {
    fixtures::JpegOptions options;
    options.width = 40;
    options.height = 24;
    // Segments before the frame header that the walks skip, one larger than
    // the reader's 1024-byte window.
    options.appSegments = {{1, fixtures::exifPayload()}, {2, Bytes(1500, 0x11)}};
    return fixtures::makeJpeg(options);
}

} // namespace

TEST(StreamFaults, GetJpegInfo) {
    const Bytes jpeg = representativeJpeg();
    forEachInjectedFailure([&] { return hostsOver({jpeg}); },
                           [](Hosts &h) {
                               kvlJpegInfo info{};
                               return KVParseGetJPEGInfo(h[0]->stream(), &info);
                           });
}

TEST(StreamFaults, GetSofData) {
    const Bytes jpeg = representativeJpeg();
    const Bytes oldOutput(64, 0xEE);
    forEachInjectedFailure(
        [&] {
            return hostsOver({jpeg, oldOutput});
        },
        [](Hosts &h) { return KVParseGetSOFData(h[0]->stream(), h[1]->stream()); },
        [&](const Injection &i, kvlResult, Hosts &h) {
            // After a failure the output is neither opened (which truncates
            // it) nor written.
            HostStream &output = *h[1];
            uint64_t failed = h[i.stream]->failedAt();
            EXPECT_LE(output.lastCallAt(Call::Open), failed);
            EXPECT_LE(output.lastCallAt(Call::Write), failed);
            if (output.calls(Call::Open) == 0) {
                EXPECT_EQ(output.data(), oldOutput);
            }
        });
}

TEST(StreamFaults, SoundExports) {
    const Bytes wave = fixtures::makeWave(fixtures::WaveFormat{}, 2000);
    forEachInjectedFailure([&] { return hostsOver({wave}); },
                           [](Hosts &h) {
                               kvlWaveInfo info{};
                               return KVParseGetWAVEInfo(h[0]->stream(), &info);
                           });
    forEachInjectedFailure([&] { return hostsOver({wave}); },
                           [](Hosts &h) {
                               kvlSoundInfo info{};
                               return KVParseSoundProperties(h[0]->stream(), &info, 0);
                           });
}

TEST(StreamFaults, FileTypeExports) {
    using fixtures::HeapRecord;
    const std::vector<HeapRecord> properties = {fixtures::heapFormatRecord(2),
                                                fixtures::heapCameraRecord("Tavex", "Tavex R1")};
    fixtures::CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 3);
    fixtures::CameraIfd inner;
    inner.makerNote = false;
    // A TRW file with a preview larger than the readers' windows, a JPEG
    // with an embedded TR2 structure, and an Exif TIFF read through the stream.
    const std::vector<Bytes> files = {
        fixtures::trwFile(properties, false, {HeapRecord::bytes(7, Bytes(3000, 0x11))}),
        fixtures::jpegWithTr2(camera, fixtures::cameraIfd(inner)),
        fixtures::buildTiff(fixtures::cameraIfd(camera), true).bytes};
    for (const Bytes &file : files) {
        forEachInjectedFailure([&] { return hostsOver({file}); },
                               [](Hosts &h) {
                                   uint8_t code = 0;
                                   char model[32], make[32];
                                   return kvParseGetFileType(h[0]->stream(), &code, model, make);
                               });
    }
    for (const Bytes &file : {files[0], fixtures::heapTiff(properties).bytes}) {
        forEachInjectedFailure([&] { return hostsOver({file}); },
                               [](Hosts &h) {
                                   uint8_t kind = 0;
                                   kvlHeapObject heap{};
                                   kvlSofInfo sof{};
                                   kvlAppMarkerTable appMarkers{};
                                   kvlTiffInfo tiffInfo{};
                                   kvlResult result = kvParseGetPropHeapObject(
                                       h[0]->stream(), &kind, &heap, &sof, &appMarkers, &tiffInfo);
                                   kvParseFreeHeapObject(heap);
                                   return result;
                               });
    }
}

TEST(StreamFaults, ImageFileParserExports) {
    // A heap TIFF with an ICC profile, IIM, a comment and camera records, so
    // that the file is probed, read through the heap, searched for the
    // embedded blocks and all three kinds of stream are written; an Exif
    // JPEG with thumbnail, profile, IIM and comment, read from its Exif
    // block; and a TR2 file read through the stream, its thumbnail copied.
    fixtures::HeapFileSpec spec;
    spec.formatWord = 0x00030000;
    spec.comment = "a comment";
    spec.camera = {fixtures::makerArrayRecord(0x102A, 10, {{2, 160}}),
                   fixtures::HeapRecord::u32(0x1834, {0x80000E66}),
                   fixtures::HeapRecord::u16(0x10B4, {2})};
    fixtures::HeapTiffOptions tiff;
    tiff.extra = {fixtures::bytesEntry(34675, 7, Bytes(2000, 0x1C)),
                  fixtures::bytesEntry(33723, 1, Bytes(20, 0x1C))};
    fixtures::ExifCameraSpec camera;
    camera.icc = Bytes(1500, 0x1C);
    camera.iim = fixtures::iimBlock("caption");
    camera.userComment = "a comment";
    camera.makerNoteEntries.push_back(fixtures::wordsEntry(0x83, 4, {0}));
    fixtures::ExifCameraSpec raw = camera;
    raw.bigEndian = true;
    raw.ifd0Entries = {fixtures::bytesEntry(34675, 7, Bytes(1500, 0x1C))};
    const std::vector<Bytes> files = {
        fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes,
        fixtures::exifCameraJpeg(camera).bytes, fixtures::tr2CameraFile(raw).bytes};
    for (const Bytes &file : files) {
        const auto hosts = [&] {
            return hostsOver({file, {}, {}, {}, {}});
        }; // file, properties 1-3, image output
        kvlPixmapHead t;
        PixmapInfo i;
        kvlAuxImageInfo a;
        kvlCaptureInfo c;
        kvlExposureInfo e;
        uint8_t type;
        forEachInjectedFailure(
            hosts, [&](Hosts &h) { return KVParseStream(h[0]->stream(), &t, &i, &c, &e, &type); });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseStream2(h[0]->stream(), &t, &i, &a, &c, &e, &type);
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseThumbnailFileStream(h[0]->stream(), 0, &t, &i, &c, &e, h[1]->stream(),
                                              h[2]->stream(), h[3]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseThumbnailFileStreamEx(h[0]->stream(), 0, &t, &i, &c, &e, h[1]->stream(),
                                                h[2]->stream(), h[3]->stream(), h[4]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseGetFileStream(h[0]->stream(), 0, &t, &i, &c, &e, h[1]->stream(),
                                        h[2]->stream(), h[3]->stream(), h[4]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseThumbnailFileStreamEx2(h[0]->stream(), 0, &t, &i, &a, &c, &e,
                                                 h[1]->stream(), h[2]->stream(), h[3]->stream(),
                                                 h[4]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseGetFileStream2(h[0]->stream(), 0, &t, &i, &a, &c, &e, h[1]->stream(),
                                         h[2]->stream(), h[3]->stream(), h[4]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseFullViewFileStream(h[0]->stream(), &i, &c, &e, h[1]->stream(),
                                             h[2]->stream(), h[3]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseFullViewFileStreamEx(h[0]->stream(), &i, &c, &e, h[1]->stream(),
                                               h[2]->stream(), h[3]->stream(), h[4]->stream());
        });
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            return KVParseGetDCFThumbnail(h[0]->stream(), h[4]->stream());
        });
    }
}

TEST(StreamFaults, ExtractionExports) {
    const Bytes tr2 = fixtures::tr2File().bytes;
    const Bytes jpegTr2 = fixtures::jpegTr2File().bytes;
    const Bytes trw = fixtures::trwFile({fixtures::heapFormatRecord(2)}, false,
                                        {fixtures::HeapRecord::bytes(0x2007, Bytes(3000, 0x11))});
    forEachInjectedFailure(
        [&] {
            return hostsOver({tr2, {}});
        },
        [](Hosts &h) { return _cropStream(h[0]->stream(), 100, 200, h[1]->stream()); });
    forEachInjectedFailure(
        [&] {
            return hostsOver({trw, {}});
        },
        [](Hosts &h) { return kvParseGetJpegDataFromKvRAW(h[0]->stream(), 1, h[1]->stream()); });
    for (const Bytes &file : {tr2, jpegTr2}) {
        forEachInjectedFailure(
            [&] {
                return hostsOver({file, {}});
            },
            [](Hosts &h) {
                kvlMakerNoteInfo info{};
                return kvParseGetDCFMakerNote(h[0]->stream(), &info, h[1]->stream());
            });
        forEachInjectedFailure(
            [&] {
                return hostsOver({file, {}});
            },
            [](Hosts &h) {
                uint16_t width, height;
                return kvParseGetTWAINThumbnailDataFromTiffRAW(h[0]->stream(), &width, &height,
                                                               h[1]->stream());
            });
        forEachInjectedFailure(
            [&] {
                return hostsOver({file, {}});
            },
            [](Hosts &h) {
                uint16_t width, height;
                return kvParseGetLCDDataFromTiffRAW(h[0]->stream(), &width, &height,
                                                    h[1]->stream());
            });
        forEachInjectedFailure(
            [&] {
                return hostsOver({file, {}});
            },
            [](Hosts &h) {
                kvlMainImageInfo info{};
                return kvParseGetMainImageFromTR2(h[0]->stream(), &info, h[1]->stream());
            });
    }
}

TEST(StreamFaults, TrailerExports) {
    // A TR2 file whose maker note points at its trailer: block 0xF0, then
    // block 0xF1 with record 1.
    fixtures::TrailerOptions trailer;
    trailer.blocks = {
        {0xF0, Bytes(10, 1), std::nullopt},
        fixtures::recordBlock({{1, fixtures::bigEndianWords({1, 2, 3}), std::nullopt}})};
    const Bytes file = fixtures::withTrailer(fixtures::trailerTaggedTiff(true, true), trailer);
    forEachInjectedFailure([&] { return hostsOver({file}); },
                           [](Hosts &h) {
                               uint32_t size = 12;
                               uint8_t buffer[12];
                               return kvParseGetOptionAreaData(h[0]->stream(), &size, buffer);
                           });
    forEachInjectedFailure([&] { return hostsOver({file}); },
                           [](Hosts &h) {
                               uint16_t flag = 0;
                               return KVParseHasTavexOptionalData(h[0]->stream(), &flag);
                           });
}

TEST(StreamFaults, TagReader) {
    // Maker-note tag 1 read through the stream (TR2) and from the Exif block (JPEG).
    fixtures::CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 3);
    const Bytes tiff =
        fixtures::buildTiff(fixtures::cameraIfd(camera), true, fixtures::tr2HeaderTail()).bytes;
    for (const Bytes &file :
         {tiff,
          fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd(camera), false).bytes)}) {
        forEachInjectedFailure([&] { return hostsOver({file}); },
                               [](Hosts &h) {
                                   uint16_t type = 0;
                                   uint32_t count = 0;
                                   uint8_t value[392];
                                   return kvParseGetTagData(h[0]->stream(), 1, 1, &type, &count,
                                                            value);
                               });
    }
}

TEST(StreamFaults, DevelopedOutputExports) {
    // A TRW file and a heap TIFF with the records of a developed image.
    fixtures::HeapFileSpec spec;
    spec.camera = {fixtures::makerArrayRecord(0x102A, 33, {{2, 160}}),
                   fixtures::HeapRecord::u16(0x10B4, {1})};
    const std::vector<fixtures::HeapRecord> records = fixtures::heapFileRecords(spec);
    PixmapInfo image{};
    image.fileType = KVL_FILE_HEAP_JPEG;
    image.width = image.width2 = 64;
    image.height = image.height2 = 48;
    for (const Bytes &file : {fixtures::trwFile(records), fixtures::heapTiff(records).bytes}) {
        const auto hosts = [&] { return hostsOver({file}); };
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            kvlHeapObject heap{};
            const kvlResult result =
                kvParseGetHeapObjectDeveloped(h[0]->stream(), &image, 1, 1, &heap);
            kvParseFreeHeapObject(heap);
            return result;
        });
        for (auto create : {kvParseCreateHeapObject, kvParseCreateHeapObjectEx}) {
            forEachInjectedFailure(hosts, [&](Hosts &h) {
                kvlHeapObject heap{};
                const kvlResult result =
                    create(h[0]->stream(), &image, nullptr, nullptr, nullptr, &heap);
                kvParseFreeHeapObject(heap);
                return result;
            });
        }
        forEachInjectedFailure(hosts, [&](Hosts &h) {
            kvlHeapObject heap{};
            const kvlHeapExtraInfo extra{};
            const kvlResult result = kvParseCreateHeapObjectEx2(h[0]->stream(), &image, nullptr,
                                                                nullptr, nullptr, &extra, &heap);
            kvParseFreeHeapObject(heap);
            return result;
        });
        forEachInjectedFailure(hosts,
                               [](Hosts &h) { return KVParseSetDeveloped(h[0]->stream(), 0, 0); });
    }
}

TEST(StreamFaults, PropertyReplacement) {
    // Replacement plans every change before it writes: after a failure
    // nothing more is written, every write follows every read, and a run
    // that failed before its first write leaves the file as it was.
    const auto planned = [](const Bytes &original) {
        return [original](const Injection &i, kvlResult, Hosts &h) {
            HostStream &file = *h[0];
            EXPECT_LE(file.lastCallAt(Call::Write), h[i.stream]->failedAt());
            if (file.calls(Call::Write) == 0)
                EXPECT_EQ(file.data(), original);
            else
                EXPECT_LT(file.lastCallAt(Call::Read), file.firstCallAt(Call::Write));
        };
    };
    using replace_test::u16s;
    using replace_test::u32s;
    replace_test::Records list;
    list.add(12, u16s({400}))
        .add(2, u16s({7, 8}))
        .add(7, replace_test::cat({u32s({90}), u16s({0})}))
        .add(71, u32s({1, 2, 3}));
    kvlCaptureInfo capture{};
    capture.captureTime = 1200000000;
    capture.fileNumber = 1009999;
    kvlExposureInfo exposure = replace_test::noExposure();
    exposure.aperture = 5.0f;
    const fixtures::CameraTags tags = fixtures::replaceCameraTags();
    // A TR2 file rewritten through its stream with a trailer appended, an
    // Exif JPEG and a JPEG carrying a TR2 rewritten in memory, a TRW file.
    fixtures::HeapFileSpec spec;
    spec.camera = {fixtures::makerArrayRecord(0x102A, 10, {{2, 160}})};
    const std::vector<Bytes> files = {
        fixtures::cameraTiff(tags, true, true), fixtures::cameraJpeg(tags, false),
        fixtures::cameraJpegTr2(tags, false), fixtures::trwFile(fixtures::heapFileRecords(spec))};
    for (const Bytes &file : files) {
        const auto hosts = [&] { return hostsOver({file}); };
        forEachInjectedFailure(
            hosts,
            [&](Hosts &h) {
                return KVParseReplaceProperties2(h[0]->stream(), nullptr, nullptr, &capture,
                                                 &exposure, list.list());
            },
            planned(file));
        forEachInjectedFailure(
            hosts,
            [&](Hosts &h) {
                return KVParseReplaceProperties(h[0]->stream(), nullptr, &capture, &exposure,
                                                list.list());
            },
            planned(file));
    }
    // The Exif block of a JPEG with its thumbnail swapped: the file is only read.
    const Bytes jpeg = fixtures::cameraJpeg(tags, true, {}, Bytes(300, 0x33));
    replace_test::Records swap;
    swap.add(5, Bytes(200, 0x44)).add(12, u16s({100}));
    forEachInjectedFailure(
        [&] { return hostsOver({jpeg}); },
        [&](Hosts &h) {
            kvlExifBuffer out{};
            const kvlResult result = kvParseGetExifPropBufferWithReplace(
                h[0]->stream(), nullptr, nullptr, nullptr, swap.list(), &out);
            kvParseFreeExifBuffer(&out);
            return result;
        },
        [&](const Injection &, kvlResult, Hosts &h) { EXPECT_EQ(h[0]->calls(Call::Write), 0); });
}

TEST(StreamFaults, IimExports) {
    using fixtures::CameraFileSpec;
    const Bytes iim =
        fixtures::iimBytes(fixtures::defaultIimDatasets("20040506", "070809+0000", "Ann Owner"));
    const Bytes withIim =
        fixtures::cameraJpeg(CameraFileSpec{}, {{13, fixtures::iimApp13Payload(iim)}});
    const Bytes jpeg = fixtures::cameraJpeg(CameraFileSpec{}, {{14, Bytes(4, 1)}});
    const Bytes tiff = fixtures::buildTiff(fixtures::cameraFileIfd(CameraFileSpec{}), true).bytes;
    Bytes caption = fixtures::datasetRecords({fixtures::iimText(2, 120, "a caption")});
    kvlIimDataset *datasets[] = {reinterpret_cast<kvlIimDataset *>(caption.data()), nullptr};

    forEachInjectedFailure(
        [&] {
            return hostsOver({withIim, {}});
        },
        [](Hosts &h) { return KVParseGetIIMInfo(h[0]->stream(), h[1]->stream()); });
    forEachInjectedFailure(
        [&] { return hostsOver({withIim}); },
        [&](Hosts &h) { return KVParseReplaceIIMInfo(h[0]->stream(), datasets); });
    // With IIM, and with a default block inserted into a JPEG and a TIFF.
    for (const Bytes &file : {withIim, jpeg, tiff}) {
        forEachInjectedFailure(
            [&] {
                return hostsOver({file, {}});
            },
            [&](Hosts &h) { return KVParseSetIIMInfo(h[0]->stream(), datasets, h[1]->stream()); });
    }
    forEachInjectedFailure(
        [&] {
            return hostsOver({caption, {}});
        },
        [](Hosts &h) { return KVParseMakePreserveIIMInfo(1, h[0]->stream(), h[1]->stream()); });
    forEachInjectedFailure(
        [&] {
            return hostsOver({fixtures::preservedIim(
                                  {fixtures::iimText(2, 5, "t"), fixtures::iimText(2, 120, "c")}),
                              {}});
        },
        [](Hosts &h) { return KVParseReadPreserveIIMInfo(h[0]->stream(), h[1]->stream()); });
}

TEST(StreamFaults, IccExports) {
    // An embedded profile larger than the readers' windows.
    fixtures::HeapTiffOptions tiff;
    tiff.extra = {fixtures::bytesEntry(34675, 7, fixtures::iccProfile(3000))};
    const Bytes file =
        fixtures::heapTiff(fixtures::heapFileRecords(fixtures::HeapFileSpec{}), tiff).bytes;
    forEachInjectedFailure(
        [&] {
            return hostsOver({file, {}});
        },
        [](Hosts &h) {
            return KVParseGetICCProfileData(h[0]->stream(), 0x7FFFFFFF, h[1]->stream());
        });
    // The builders only open and close the source.
    forEachInjectedFailure([&] { return hostsOver({file}); },
                           [](Hosts &h) {
                               std::vector<uint8_t> record(6 + 4);
                               reinterpret_cast<kvlPropertyRecord *>(record.data())->id =
                                   PROP_ICC_PROFILE;
                               reinterpret_cast<kvlPropertyRecord *>(record.data())->length = 4;
                               kvlPropertyRecord *list[] = {
                                   reinterpret_cast<kvlPropertyRecord *>(record.data()), nullptr};
                               kvlAppMarkerData segment{0xFF, 0xE2, 0, nullptr};
                               kvlTiffTagData data{34675, 0, nullptr};
                               kvlResult result = KVParseCreateAppMarkerData(
                                   h[0]->stream(), nullptr, nullptr, nullptr, list, &segment);
                               KVParseFreeAppMarkerData(&segment);
                               if (result == 0)
                                   result = KVParseCreateTiffTagData(h[0]->stream(), nullptr,
                                                                     nullptr, nullptr, list, &data);
                               KVParseFreeTiffTagData(&data);
                               return result;
                           });
}
