// The capture library over libgphoto2: cameras by auto-detection or a
// configured port, DeviceInfo made from the camera's abilities and its
// "/main/other" property widgets (named by their PTP code in hex), the
// shutter by gp_camera_capture with the release event raised at once, and
// the picture handed over in blocks of the size asked for.
#include <gphoto2/gphoto2.h>
#include <libintl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "measure/CameraSdk.h"
#include "measure/PtpData.h"
#include "platform/Context.h"
#include "platform/Profile.h"

namespace orv {

namespace {

// A device record is two of these fields, 256 bytes. Names are copied with at most 127 characters,
// so each field keeps its closing zero.
constexpr std::size_t kRecordField = 128;  // model, then port, zero-padded

// Maps a libgphoto2 result to the interface's codes. Results of zero and above count as success,
// since the library also returns indexes and counts that way; errors without a code of their own
// here become the general one.
std::uint32_t Code(int gp) {
    if (gp >= GP_OK) {
        return kCamOk;
    }
    return gp == GP_ERROR_NOT_SUPPORTED ? kCamOperationNotSupported
           : gp == GP_ERROR_CAMERA_BUSY ? kCamDeviceBusy
                                        : kCamGeneralError;
}

// The shot property codes the capture code writes lie in the vendor range
// of PTP, where each vendor extension gives them a meaning of its own (on
// another maker's camera 0xD006 is the menu language). They are written
// only to cameras of the extension they were defined for.
constexpr std::uint32_t kShotPropertyVendor = 0x0000000B;
// Both ends belong to the range, so 0xD000 and 0xDFFF themselves are checked against the camera's
// extension.
constexpr std::uint16_t kFirstVendorProperty = 0xD000;
constexpr std::uint16_t kLastVendorProperty = 0xDFFF;

// The camera library's summary names the vendor extension in a line of its
// own, translated like the rest of its texts.
std::optional<std::uint32_t> VendorExtensionFromSummary(const std::string& summary) {
    // gettext looks a text up by its exact wording, so this must stay equal to the library's own
    // format string, including the line break, or the translation is not found.
    static constexpr char kLine[] = "Vendor Extension ID: 0x%x (%d.%d)\n";
    // The translated wording is tried first, then the English one. Without a translation dgettext
    // hands back the text it was given, and both rounds search for the same label.
    for (const std::string& format :
         {std::string(dgettext("libgphoto2-6", kLine)), std::string(kLine)}) {
        // The label is the part before the number. For a summary line "Vendor Extension ID: 0xb
        // (1.0)" it ends after the colon and space, and the parse below starts at "0xb" and yields
        // 11.
        const std::string label = format.substr(0, format.find("0x%x"));
        // A translation without "0x%x" makes find return npos, so substr keeps the whole format.
        // Such a text has no place to read the number from and is skipped.
        if (label.empty() || label == format) {
            continue;
        }
        const std::size_t at = summary.find(label);
        if (at == std::string::npos) {
            continue;
        }
        const char* start = summary.c_str() + at + label.size();
        char* end = nullptr;
        const unsigned long id = std::strtoul(start, &end, 16);
        // strtoul leaves end at start when it finds no hex digits; the next wording then gets its
        // turn instead of a false 0 being returned.
        if (end != start) {
            return static_cast<std::uint32_t>(id);
        }
    }
    return std::nullopt;
}

// Names a property the way the camera library names its widgets: four lower-case hex digits,
// zero-padded, so 0xD006 becomes "d006".
std::string PropName(std::uint16_t code) {
    char name[8];
    std::snprintf(name, sizeof name, "%04x", code);
    return name;
}

// Accepts text that is a decimal number to its last character: "400" passes, "5.6" and "1/60" do
// not. The empty text is refused first because strtoull would stop at its end at once and it would
// pass as 0. On a false return value may still have been written.
bool ParseNumber(const char* text, std::uint64_t& value) {
    if (text == nullptr || *text == 0) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != nullptr && *end == 0;
}

// Holds one camera at a time, so the camera handles passed to the methods are ignored. The order
// is StartSDK, GetDeviceList, CreateCameraObject with one of the listed records, ConnectCamera,
// then properties and releases. RC_Release files each picture under a handle, and
// RC_GetReleasedData fetches it by that handle.
class CGPhotoCameraSdk : public ICameraSdk {
public:
    explicit CGPhotoCameraSdk(std::string port) : m_port(std::move(port)) {}
    ~CGPhotoCameraSdk() override { FinishSDK(); }

    std::uint32_t StartSDK() override {
        // A second start keeps the context already made, so it neither leaks one nor disturbs a
        // camera in use.
        if (m_context == nullptr) {
            m_context = gp_context_new();
        }
        return m_context != nullptr ? kCamOk : kCamNotStarted;
    }

    std::uint32_t FinishSDK() override {
        // The camera is let go before the context its calls ran with. Both steps check for null,
        // so finishing twice, or finishing by hand before the destructor does, is harmless.
        DestroyCameraObject(1);
        if (m_context != nullptr) {
            gp_context_unref(m_context);
            m_context = nullptr;
        }
        return kCamOk;
    }

    // Fills the buffer with a 32-bit count in the machine's byte order, followed by the records.
    // On entry size holds the buffer's capacity, on success the bytes used.
    std::uint32_t GetDeviceList(std::uint32_t* size, std::uint8_t* buffer) override {
        if (m_context == nullptr || size == nullptr || buffer == nullptr) {
            return kCamNotStarted;
        }
        std::vector<std::pair<std::string, std::string>> devices;
        // A configured port is listed without looking for a camera there; a wrong one shows up
        // only when the camera is created or connected. Network ports need the model name spelled
        // out, while for others it stays empty and CreateCameraObject leaves the model to the
        // library's detection.
        if (!m_port.empty()) {
            devices.emplace_back(m_port.starts_with("ptpip:") ? "PTP/IP Camera" : "", m_port);
        } else {
            CameraList* list = nullptr;
            gp_list_new(&list);
            // A failed detection leaves the list empty and the call still succeeds, with a count
            // of 0.
            if (gp_camera_autodetect(list, m_context) >= GP_OK) {
                for (int i = 0; i < gp_list_count(list); ++i) {
                    const char* name = nullptr;
                    const char* value = nullptr;
                    gp_list_get_name(list, i, &name);
                    gp_list_get_value(list, i, &value);
                    // The name and port pointers belong to the list, so they are copied into
                    // strings before it is freed.
                    devices.emplace_back(name != nullptr ? name : "",
                                         value != nullptr ? value : "");
                }
            }
            gp_list_free(list);
        }
        // Two cameras need 4 + 2 * 2 * 128 = 516 bytes. If the buffer is smaller, nothing is
        // written and size keeps its value.
        const std::size_t need = 4 + devices.size() * 2 * kRecordField;
        if (need > *size) {
            return kCamGeneralError;
        }
        // The clearing also ends the strings: strncpy below writes no zero after a name that fills
        // its 127 characters.
        std::memset(buffer, 0, need);
        const auto count = static_cast<std::uint32_t>(devices.size());
        std::memcpy(buffer, &count, 4);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            std::uint8_t* record = buffer + 4 + i * 2 * kRecordField;
            std::strncpy(reinterpret_cast<char*>(record), devices[i].first.c_str(),
                         kRecordField - 1);
            std::strncpy(reinterpret_cast<char*>(record + kRecordField), devices[i].second.c_str(),
                         kRecordField - 1);
        }
        *size = static_cast<std::uint32_t>(need);
        return kCamOk;
    }

    // Takes one record as GetDeviceList wrote it and prepares a camera for it. No connection is
    // opened yet; that is left to ConnectCamera.
    std::uint32_t CreateCameraObject(const std::uint8_t* record, std::uint32_t recordSize,
                                     std::uint32_t* camera) override {
        if (m_context == nullptr || record == nullptr || recordSize < 2 * kRecordField) {
            return kCamGeneralError;
        }
        // The camera held so far is dropped together with its picture handles, even if creating
        // the new one fails afterwards.
        DestroyCameraObject(1);
        // strnlen bounds the read to the field, so a record without a closing zero cannot run into
        // the port or past the end.
        const std::string model(reinterpret_cast<const char*>(record),
                                strnlen(reinterpret_cast<const char*>(record), kRecordField));
        const std::string port(
            reinterpret_cast<const char*>(record + kRecordField),
            strnlen(reinterpret_cast<const char*>(record + kRecordField), kRecordField));
        if (gp_camera_new(&m_camera) < GP_OK) {
            m_camera = nullptr;
            return kCamGeneralError;
        }
        int rc = GP_OK;
        if (!model.empty()) {
            CameraAbilitiesList* abilities = nullptr;
            gp_abilities_list_new(&abilities);
            gp_abilities_list_load(abilities, m_context);
            const int index = gp_abilities_list_lookup_model(abilities, model.c_str());
            CameraAbilities a;
            // The lookup returns an index or a negative error. Carrying it in rc lets an unknown
            // model and a failing library call leave by the same check below.
            rc = index;
            if (index >= GP_OK) {
                rc = gp_abilities_list_get_abilities(abilities, index, &a);
            }
            if (rc >= GP_OK) {
                rc = gp_camera_set_abilities(m_camera, a);
            }
            gp_abilities_list_free(abilities);
        }
        // Skipped when the model step failed, so rc still holds the first error.
        if (rc >= GP_OK && !port.empty()) {
            GPPortInfoList* ports = nullptr;
            gp_port_info_list_new(&ports);
            gp_port_info_list_load(ports);
            const int index = gp_port_info_list_lookup_path(ports, port.c_str());
            GPPortInfo info;
            rc = index;
            if (index >= GP_OK) {
                rc = gp_port_info_list_get_info(ports, index, &info);
            }
            if (rc >= GP_OK) {
                // The port information comes from the list, so it is handed to the camera before
                // the list is freed.
                rc = gp_camera_set_port_info(m_camera, info);
            }
            gp_port_info_list_free(ports);
        }
        if (rc < GP_OK) {
            // A half-prepared camera must not stay behind, since the other methods take a non-null
            // m_camera as one that is ready to use.
            DestroyCameraObject(1);
            return Code(rc);
        }
        *camera = 1;
        return kCamOk;
    }

    // There is one callback for the whole object, not one per camera. It stays set when the camera
    // is replaced, until it is cleared or set again.
    std::uint32_t SetEventCallBack(std::uint32_t, void* context,
                                   CameraEventCallback callback) override {
        m_eventContext = context;
        m_eventCallback = callback;
        return kCamOk;
    }

    std::uint32_t ClearEventCallBack(std::uint32_t) override {
        m_eventContext = nullptr;
        m_eventCallback = nullptr;
        return kCamOk;
    }

    std::uint32_t ConnectCamera(std::uint32_t) override {
        if (m_camera == nullptr) {
            return kCamNotConnected;
        }
        const int rc = gp_camera_init(m_camera, m_context);
        if (rc < GP_OK) {
            return Code(rc);
        }
        // Forgets the extension of an earlier connection. If the summary cannot be read or does
        // not name one, it stays empty and SetDevicePropValue skips vendor properties.
        m_vendorExtension.reset();
        CameraText summary;
        if (gp_camera_get_summary(m_camera, &summary, m_context) >= GP_OK) {
            summary.text[sizeof summary.text - 1] = 0;
            m_vendorExtension = VendorExtensionFromSummary(summary.text);
        }
        // Pictures stay in the camera's memory, not on a card that may be
        // full or missing, when the camera offers the choice.
        CameraWidget* target = nullptr;
        // This step is optional: whether the setting is missing, lacks the choice or is refused,
        // connecting still succeeds.
        if (gp_camera_get_single_config(m_camera, "capturetarget", &target, m_context) >= GP_OK) {
            for (int i = 0; i < gp_widget_count_choices(target); ++i) {
                const char* choice = nullptr;
                if (gp_widget_get_choice(target, i, &choice) >= GP_OK && choice != nullptr &&
                    std::strcmp(choice, "Internal RAM") == 0) {
                    gp_widget_set_value(target, choice);
                    // Setting the widget's value changes only the local copy; this call sends it
                    // to the camera.
                    gp_camera_set_single_config(m_camera, "capturetarget", target, m_context);
                    break;
                }
            }
            gp_widget_free(target);
        }
        return kCamOk;
    }

    // Ends the session but keeps the camera object, so ConnectCamera can open it again without a
    // new CreateCameraObject.
    std::uint32_t DisconnectCamera(std::uint32_t) override {
        if (m_camera != nullptr) {
            gp_camera_exit(m_camera, m_context);
        }
        return kCamOk;
    }

    std::uint32_t DestroyCameraObject(std::uint32_t) override {
        if (m_camera != nullptr) {
            gp_camera_unref(m_camera);
            m_camera = nullptr;
        }
        // The stored paths are meaningful only on the camera just dropped. The handle counter is
        // not reset, so an old handle does not come to mean a picture of the next camera.
        m_objects.clear();
        return kCamOk;
    }

    std::uint32_t GetDeviceInfo(std::uint32_t, std::uint32_t* size, std::uint8_t* buffer) override {
        if (m_camera == nullptr) {
            return kCamNotConnected;
        }
        CameraAbilities abilities;
        if (const int rc = gp_camera_get_abilities(m_camera, &abilities); rc < GP_OK) {
            return Code(rc);
        }
        PtpDeviceInfo info;
        info.model = abilities.model;
        // Operation codes are derived from what the library says the model can do, not asked of
        // the camera. A model with both capture and preview reports five of them.
        if ((abilities.operations & GP_OPERATION_CAPTURE_IMAGE) != 0) {
            info.operations.insert(info.operations.end(), {0x9008, 0x9009, 0x901A});
        }
        if ((abilities.operations & GP_OPERATION_CAPTURE_PREVIEW) != 0) {
            info.operations.insert(info.operations.end(), {0x900B, 0x900C});
        }
        CameraWidget* root = nullptr;
        // If the settings cannot be read, the property list stays empty and the rest of the
        // information is still returned.
        if (gp_camera_get_config(m_camera, &root, m_context) >= GP_OK) {
            CameraWidget* other = nullptr;
            if (gp_widget_get_child_by_name(root, "other", &other) >= GP_OK) {
                for (int i = 0; i < gp_widget_count_children(other); ++i) {
                    CameraWidget* child = nullptr;
                    const char* name = nullptr;
                    if (gp_widget_get_child(other, i, &child) >= GP_OK &&
                        gp_widget_get_name(child, &name) >= GP_OK && name != nullptr &&
                        std::strlen(name) == 4) {
                        // Of the four-character names only those that are hex throughout count:
                        // "d006" gives 0xD006, while "misc" stops the parse at its first letter
                        // and is left out.
                        char* end = nullptr;
                        const unsigned long code = std::strtoul(name, &end, 16);
                        if (end != nullptr && *end == 0) {
                            info.properties.push_back(static_cast<std::uint16_t>(code));
                        }
                    }
                }
            }
            // The children and their names belong to the root and go with it, so only numbers are
            // kept from them.
            gp_widget_free(root);
        }
        return Put(WritePtpDeviceInfo(info), size, buffer);
    }

    // Capturing through the library needs no mode of its own, so there is nothing to switch on.
    // This checks only that a camera object exists, not that it is connected.
    std::uint32_t InitiateReleaseControl(std::uint32_t) override { return Connected(); }
    std::uint32_t TerminateReleaseControl(std::uint32_t) override { return kCamOk; }
    std::uint32_t RC_TermViewFinder(std::uint32_t) override { return kCamOk; }

    // Builds a PTP property description from the library's widget, so callers can read it as if
    // the camera had sent it.
    std::uint32_t GetDevicePropDesc(std::uint32_t, std::uint16_t code, std::uint32_t* size,
                                    std::uint8_t* buffer) override {
        if (m_camera == nullptr) {
            return kCamNotConnected;
        }
        CameraWidget* widget = nullptr;
        if (const int rc =
                gp_camera_get_single_config(m_camera, PropName(code).c_str(), &widget, m_context);
            rc < GP_OK) {
            return Code(rc);
        }
        PtpPropDesc desc;
        desc.code = code;
        desc.dataType = kPtpUint16;
        int readOnly = 0;
        gp_widget_get_readonly(widget, &readOnly);
        // PTP codes the access as 0 for read-only and 1 for readable and writable.
        desc.getSet = readOnly != 0 ? 0 : 1;
        CameraWidgetType type;
        gp_widget_get_type(widget, &type);
        if (type == GP_WIDGET_RADIO || type == GP_WIDGET_MENU) {
            // Form 2 is PTP's enumeration: the permitted values follow as a list. Choices that are
            // not plain decimal numbers cannot be expressed there and are dropped.
            desc.formFlag = 2;
            for (int i = 0; i < gp_widget_count_choices(widget); ++i) {
                const char* choice = nullptr;
                std::uint64_t v = 0;
                if (gp_widget_get_choice(widget, i, &choice) >= GP_OK && ParseNumber(choice, v)) {
                    desc.values.push_back(v);
                }
            }
            const char* current = nullptr;
            std::uint64_t v = 0;
            // The value is read inside this branch because the library delivers it as a string
            // only for text-like widgets; a range or toggle would write a float or an int through
            // the pointer.
            if (gp_widget_get_value(widget, &current) >= GP_OK && ParseNumber(current, v)) {
                desc.current = v;
            }
        }
        // One listed value above 65535 widens the whole property to 32 bits, as a description has
        // a single data type.
        for (const auto v : desc.values) {
            if (v > 0xFFFF) {
                desc.dataType = kPtpUint32;
            }
        }
        gp_widget_free(widget);
        return Put(WritePtpPropDesc(desc), size, buffer);
    }

    std::uint32_t SetDevicePropValue(std::uint32_t, std::uint16_t code, std::uint32_t size,
                                     const void* value) override {
        if (m_camera == nullptr) {
            return kCamNotConnected;
        }
        // The value is copied into 32 bits, so more than four bytes would overrun v.
        if (value == nullptr || size == 0 || size > 4) {
            return kCamGeneralError;
        }
        // Starting from zero lets shorter values fill just the low bytes on a little-endian
        // machine: the two bytes 0x90 0x01 become 400.
        std::uint32_t v = 0;
        std::memcpy(&v, value, size);
        const std::string name = PropName(code);
        // An empty extension compares unequal to any number, so an unknown vendor is treated like
        // a foreign one. Standard codes such as 0x5007 lie outside the range and go on to the
        // camera in either case.
        if (code >= kFirstVendorProperty && code <= kLastVendorProperty &&
            m_vendorExtension != kShotPropertyVendor) {
            char vendor[16] = "unknown";
            if (m_vendorExtension) {
                std::snprintf(vendor, sizeof vendor, "0x%08x", *m_vendorExtension);
            }
            std::fprintf(stderr,
                         "camera: property %s belongs to another vendor extension than the "
                         "camera's (%s), %u not set\n",
                         name.c_str(), vendor, v);
            // Reported as success so that one setting the camera cannot take does not stop the
            // shot.
            return kCamOk;
        }
        CameraWidget* widget = nullptr;
        if (gp_camera_get_single_config(m_camera, name.c_str(), &widget, m_context) < GP_OK) {
            // Cameras differ in what they offer; a shot goes on without it.
            std::fprintf(stderr, "camera: property %s not offered, %u not set\n", name.c_str(), v);
            return kCamOk;
        }
        const std::string text = std::to_string(v);
        CameraWidgetType type;
        gp_widget_get_type(widget, &type);
        int rc = GP_OK;
        // The library reads the value through an untyped pointer according to the widget's type: a
        // float for ranges, an int for toggles and dates, a string for the others. A mismatch
        // would make it read the wrong kind of memory.
        if (type == GP_WIDGET_RANGE) {
            const float f = static_cast<float>(v);
            rc = gp_widget_set_value(widget, &f);
        } else if (type == GP_WIDGET_TOGGLE || type == GP_WIDGET_DATE) {
            const int i = static_cast<int>(v);
            rc = gp_widget_set_value(widget, &i);
        } else {
            rc = gp_widget_set_value(widget, text.c_str());
        }
        if (rc >= GP_OK) {
            rc = gp_camera_set_single_config(m_camera, name.c_str(), widget, m_context);
        }
        gp_widget_free(widget);
        return Code(rc);
    }

    // Takes the picture and returns once the library knows where the camera stored it. The release
    // event is raised on the calling thread, before this method returns.
    std::uint32_t RC_Release(std::uint32_t) override {
        if (m_camera == nullptr) {
            return kCamNotConnected;
        }
        CameraFilePath path{};
        if (const int rc = gp_camera_capture(m_camera, GP_CAPTURE_IMAGE, &path, m_context);
            rc < GP_OK) {
            return Code(rc);
        }
        // Counting up first makes 1 the first handle.
        const std::uint32_t handle = ++m_nextObject;
        // Stored before the event goes out, so the callback can already fetch the picture with the
        // handle it receives.
        m_objects[handle] = {path.folder, path.name};
        if (m_eventCallback != nullptr) {
            const auto event = WritePtpEvent({kEventReleased, 0, {handle}});
            // The event's bytes live only for the duration of this call; a callback that needs
            // them later has to copy them.
            m_eventCallback(m_eventContext, event.data(), static_cast<std::uint32_t>(event.size()));
        }
        return kCamOk;
    }

    // The entry is not removed after a transfer, so the same handle can be fetched again until the
    // camera object is destroyed.
    std::uint32_t RC_GetReleasedData(std::uint32_t, std::uint32_t object, std::uint16_t,
                                     std::uint32_t blockSize, void* context,
                                     CameraDataCallback callback) override {
        const auto it = m_objects.find(object);
        if (m_camera == nullptr || it == m_objects.end() || callback == nullptr || blockSize == 0) {
            return kCamInvalidHandle;
        }
        CameraFile* file = nullptr;
        gp_file_new(&file);
        // The whole file is read into memory first. The blocks and the progress reported later
        // describe the handover to the callback, not the transfer from the camera.
        int rc = gp_camera_file_get(m_camera, it->second.first.c_str(), it->second.second.c_str(),
                                    GP_FILE_TYPE_NORMAL, file, m_context);
        const char* data = nullptr;
        unsigned long length = 0;
        if (rc >= GP_OK) {
            rc = gp_file_get_data_and_size(file, &data, &length);
        }
        std::uint32_t result = Code(rc);
        if (result == kCamOk) {
            // The data belongs to file, so the release below has to wait until the last block is
            // delivered. An error code from the callback becomes this method's result.
            result = Deliver(reinterpret_cast<const std::uint8_t*>(data), length, blockSize,
                             context, callback);
        }
        gp_file_unref(file);
        return result;
    }

private:
    std::uint32_t Connected() const { return m_camera != nullptr ? kCamOk : kCamNotConnected; }

    // Shared exit of the description calls. On entry size is the capacity, on success the length
    // written; if the bytes do not fit, neither the buffer nor size is touched.
    static std::uint32_t Put(const std::vector<std::uint8_t>& bytes, std::uint32_t* size,
                             std::uint8_t* buffer) {
        if (size == nullptr || buffer == nullptr || bytes.size() > *size) {
            return kCamGeneralError;
        }
        std::memcpy(buffer, bytes.data(), bytes.size());
        *size = static_cast<std::uint32_t>(bytes.size());
        return kCamOk;
    }

    // Reports a start, the blocks in order and an end. A non-zero answer from the callback stops
    // the delivery at once and is returned, without an end report.
    static std::uint32_t Deliver(const std::uint8_t* data, std::uint64_t length,
                                 std::uint32_t blockSize, void* context,
                                 CameraDataCallback callback) {
        CameraProgress p;
        p.total = length;
        p.status = kProgressStart;
        if (const std::uint32_t rc = callback(context, p); rc != 0) {
            return rc;
        }
        // 2500 bytes in blocks of 1000 give offsets 0, 1000 and 2000 with lengths 1000, 1000 and
        // 500. An empty file gives only the start and the end.
        for (std::uint64_t offset = 0; offset < length; offset += blockSize) {
            p.status = kProgressData;
            p.offset = offset;
            p.data = data + offset;
            // The minimum is taken in 64 bits, and only then narrowed; it cannot exceed blockSize,
            // so it fits.
            p.length =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(blockSize, length - offset));
            if (const std::uint32_t rc = callback(context, p); rc != 0) {
                return rc;
            }
        }
        // Starts from a fresh record so the end report does not carry the last block's pointer and
        // offset.
        p = CameraProgress{};
        p.status = kProgressEnd;
        p.total = length;
        return callback(context, p);
    }

    // Empty means cameras are found by auto-detection.
    std::string m_port;
    GPContext* m_context = nullptr;
    // Null until CreateCameraObject succeeds and again after DestroyCameraObject; a non-null value
    // does not tell whether the camera is connected.
    Camera* m_camera = nullptr;
    void* m_eventContext = nullptr;
    CameraEventCallback m_eventCallback = nullptr;
    std::uint32_t m_nextObject = 0;
    // The connected camera's PTP vendor extension, when the library names it.
    std::optional<std::uint32_t> m_vendorExtension;
    // Folder and file name on the camera for each picture handle.
    std::map<std::uint32_t, std::pair<std::string, std::string>> m_objects;
};

// No camera library on this system: nothing starts.
class CNoCameraSdk : public ICameraSdk {
public:
    // This refusal is what tells the caller there is no camera support. Calls that would need a
    // camera answer the same, while the ones that end or release something succeed, so a caller's
    // shutdown path runs through without errors.
    std::uint32_t StartSDK() override { return kCamNotStarted; }
    std::uint32_t FinishSDK() override { return kCamOk; }
    std::uint32_t GetDeviceList(std::uint32_t*, std::uint8_t*) override { return kCamNotStarted; }
    std::uint32_t CreateCameraObject(const std::uint8_t*, std::uint32_t, std::uint32_t*) override {
        return kCamNotStarted;
    }
    std::uint32_t SetEventCallBack(std::uint32_t, void*, CameraEventCallback) override {
        return kCamNotStarted;
    }
    std::uint32_t ClearEventCallBack(std::uint32_t) override { return kCamOk; }
    std::uint32_t ConnectCamera(std::uint32_t) override { return kCamNotStarted; }
    std::uint32_t DisconnectCamera(std::uint32_t) override { return kCamOk; }
    std::uint32_t DestroyCameraObject(std::uint32_t) override { return kCamOk; }
    std::uint32_t GetDeviceInfo(std::uint32_t, std::uint32_t*, std::uint8_t*) override {
        return kCamNotStarted;
    }
    std::uint32_t InitiateReleaseControl(std::uint32_t) override { return kCamNotStarted; }
    std::uint32_t TerminateReleaseControl(std::uint32_t) override { return kCamOk; }
    std::uint32_t RC_TermViewFinder(std::uint32_t) override { return kCamOk; }
    std::uint32_t GetDevicePropDesc(std::uint32_t, std::uint16_t, std::uint32_t*,
                                    std::uint8_t*) override {
        return kCamNotStarted;
    }
    std::uint32_t SetDevicePropValue(std::uint32_t, std::uint16_t, std::uint32_t,
                                     const void*) override {
        return kCamNotStarted;
    }
    std::uint32_t RC_Release(std::uint32_t) override { return kCamNotStarted; }
    std::uint32_t RC_GetReleasedData(std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t,
                                     void*, CameraDataCallback) override {
        return kCamNotStarted;
    }
};

}  // namespace

// Chooses the capture library from the RemoteCamera section of the profile. Without a profile the
// defaults hold: libgphoto2 with auto-detection.
std::unique_ptr<ICameraSdk> CreateCameraSdk(Context& ctx) {
    std::string backend = "gphoto2";
    std::string port;
    if (auto profile = ctx.Profile()) {
        backend = profile->GetProfileString("RemoteCamera", "Backend", "gphoto2");
        port = profile->GetProfileString("RemoteCamera", "Port", "");
    }
    // Only the exact word "none" turns the camera off; any other backend name gets the libgphoto2
    // version.
    if (backend == "none") {
        return std::make_unique<CNoCameraSdk>();
    }
    return std::make_unique<CGPhotoCameraSdk>(port);
}

}  // namespace orv
