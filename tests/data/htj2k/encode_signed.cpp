// encode_signed IN W H QSTEP OUT: codes W x H signed 16-bit little-endian samples as an HTJ2K
// code stream through the OpenJPH library, reversibly when QSTEP is 0. OpenJPH 0.9.0's
// ojph_compress takes raw samples as unsigned (-849 is coded as 64687 in a component declared
// signed), and its ojph_expand writes negative samples as 0, so signed data go through the
// library's own interface. Built and run by make_fixtures.py.
#include <openjph/ojph_arch.h>
#include <openjph/ojph_codestream.h>
#include <openjph/ojph_file.h>
#include <openjph/ojph_mem.h>
#include <openjph/ojph_params.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const float step = static_cast<float>(std::atof(argv[4]));
    std::vector<short> samples(static_cast<std::size_t>(width) * height);
    FILE* in = std::fopen(argv[1], "rb");
    if (!in || std::fread(samples.data(), 2, samples.size(), in) != samples.size()) return 1;
    std::fclose(in);
    ojph::codestream codestream;
    ojph::param_siz siz = codestream.access_siz();
    siz.set_image_extent(ojph::point(width, height));
    siz.set_num_components(1);
    siz.set_component(0, ojph::point(1, 1), 16, true);
    siz.set_image_offset(ojph::point(0, 0));
    siz.set_tile_size(ojph::size(width, height));
    siz.set_tile_offset(ojph::point(0, 0));
    ojph::param_cod cod = codestream.access_cod();
    cod.set_num_decomposition(5);
    cod.set_block_dims(64, 64);
    cod.set_progression_order("RPCL");
    cod.set_color_transform(false);
    cod.set_reversible(step == 0);
    if (step != 0) codestream.access_qcd().set_irrev_quant(step);
    ojph::j2c_outfile out;
    out.open(argv[5]);
    codestream.write_headers(&out);
    ojph::ui32 component = 0;
    ojph::line_buf* line = codestream.exchange(nullptr, component);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            line->i32[x] = samples[static_cast<std::size_t>(y) * width + x];
        line = codestream.exchange(line, component);
    }
    codestream.flush();
    codestream.close();
    return 0;
}
