#include "LogoJpeg.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "Resources.h"

namespace
{

struct JpegErrorExit {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it points here too
    std::jmp_buf jump;
};

// libjpeg must not return to its caller after a fatal error: leave through the jump.
[[noreturn]] void leaveOnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1);
}

// Warnings and traces are not for the user; the window shows no logo rather than text.
void ignoreJpegMessage(j_common_ptr) {}

// Only plain C objects live in this function, so the jump back to setjmp skips no
// destructor; the image is reached through a pointer and assigned in one statement.
bool decodeInto(const unsigned char* bytes, unsigned long size, QImage* image)
{
    jpeg_decompress_struct info;
    JpegErrorExit errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnJpegError;
    errors.manager.output_message = ignoreJpegMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                    QImage::Format_RGB888);
    if (image->isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& data)
{
    QImage image;
    if (data.isEmpty() || !decodeInto(reinterpret_cast<const unsigned char*>(data.constData()),
                                      static_cast<unsigned long>(data.size()), &image))
        return QImage();
    return image;
}

QImage logoImage()
{
    ensureResources();
    QFile file(QStringLiteral(":/q7n4/logo.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return decodeJpeg(file.readAll());
}
