/*
 * Encodes float samples to a complete Ogg Vorbis stream in memory. Samples pass through libvorbis
 * analysis as blocks, come out of its bitrate stage as packets, and are gathered by libogg into
 * pages that AppendPage copies to the result. The three header packets go first, and a final empty
 * write marks the end of the audio.
 */
#include "tools/audio_tools/VorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace {

// Copies at once, because a page points into the stream's own buffers, which later libogg calls
// reuse.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int32_t channels, int32_t sampleRate,
                                     float quality, int32_t serial) {
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2)
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_packet header, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing forces the headers out, so the audio starts on a fresh page as Vorbis in Ogg
    // requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // A frame is one sample per channel; an incomplete last frame is dropped.
    const size_t frames = samples.size() / size_t(channels);
    constexpr size_t kChunk = 1024;
    bool ended = false;
    for (size_t done = 0; !ended;) {
        const size_t count = std::min(kChunk, frames - done);
        if (count == 0) {
            // Zero tells the encoder that the input is over, letting it release its last blocks
            // and flag the final packet. 2500 frames take passes of 1024, 1024, 452 and then 0;
            // empty input comes here directly.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t i = 0; i < count; ++i)
                for (int32_t c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&dsp, int(count));
            done += count;
        }
        // One write may complete several blocks or none, as the encoder holds samples back for
        // overlap.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Gives a page only once enough data is waiting, unlike the flush, which keeps
                // page overhead low.
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
        if (count == 0)
            ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);
    ogg_stream_clear(&stream);
    // Torn down in reverse order of setup, since the block refers to the DSP state and that to the
    // info.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
