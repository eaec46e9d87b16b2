// The C# host as a user writes it over hosts/csharp/Ostrevan.cs: packs the
// recording cut block by block, decodes every stream to values and to
// samples, writes the three for the comparison with the C++ API, and runs
// the table of checked-call errors (tests/hosts/README.md).
//
// usage: mono HostTest.exe RECORDING OUTPUT_DIRECTORY
using System;
using System.IO;
using Ostrevan;

static class HostTest
{
    const int ChannelCount = 64;
    const int FrameCount = 160;

    static UIntPtr Size(long value) => (UIntPtr)(ulong)value;

    static int Main(string[] arguments)
    {
        byte[] recording = File.ReadAllBytes(arguments[0]);
        int blockCount = recording.Length / (2 * ChannelCount * FrameCount);
        var streams = new MemoryStream();
        var values = new MemoryStream();
        var samples = new MemoryStream();
        byte[] firstStream = null;
        var scales = new float[ChannelCount];
        for (int k = 0; k < ChannelCount; ++k) scales[k] = (k + 1) / 32.0f;
        short[] offsets = null;

        for (int block = 0; block < blockCount; ++block)
        {
            var input = new short[ChannelCount * FrameCount];
            Buffer.BlockCopy(recording, block * input.Length * 2, input, 0, input.Length * 2);
            offsets = new short[ChannelCount];
            Array.Copy(input, offsets, ChannelCount);  // the block's first frame

            var stream = new byte[(long)Native.ostrevan_stream_bound(ChannelCount, FrameCount)];
            Native.Check(Native.ostrevan_compress_checked(ChannelCount, FrameCount, input, Size(input.Length),
            Size(1), Size(ChannelCount), offsets, Size(offsets.Length), stream, Size(stream.Length),
                out UIntPtr streamSize));
            Array.Resize(ref stream, (int)streamSize);
            firstStream = firstStream ?? stream;
            streams.Write(stream, 0, stream.Length);

            var decoded = new double[(ChannelCount + 1) * FrameCount];
            Native.Check(Native.ostrevan_decompress_values(ChannelCount, FrameCount, stream, Size(stream.Length),
                scales, Size(scales.Length), decoded, Size(decoded.Length), 1));
            var decodedBytes = new byte[decoded.Length * 8];
            Buffer.BlockCopy(decoded, 0, decodedBytes, 0, decodedBytes.Length);
            values.Write(decodedBytes, 0, decodedBytes.Length);

            var restored = new short[ChannelCount * FrameCount];
            Native.Check(Native.ostrevan_decompress_samples(ChannelCount, FrameCount, stream, Size(stream.Length),
                offsets, Size(offsets.Length), restored, Size(restored.Length), Size(1), Size(ChannelCount)));
            var restoredBytes = new byte[restored.Length * 2];
            Buffer.BlockCopy(restored, 0, restoredBytes, 0, restoredBytes.Length);
            samples.Write(restoredBytes, 0, restoredBytes.Length);
        }
        File.WriteAllBytes(Path.Combine(arguments[1], "streams.bin"), streams.ToArray());
        File.WriteAllBytes(Path.Combine(arguments[1], "values.bin"), values.ToArray());
        File.WriteAllBytes(Path.Combine(arguments[1], "samples.bin"), samples.ToArray());
        Console.WriteLine("version " + Native.Version() + " " + Native.ostrevan_version_number());
        return CheckedErrors(firstStream, offsets, scales) ? 0 : 1;
    }

    static bool errorsSound = true;

    // Check turns a status into an OstrevanException carrying the status's
    // sentence, as a host's error path sees it.
    static void Report(string name, Status status)
    {
        try
        {
            Native.Check(status);
            Console.WriteLine(name + ": 0 accepted");
            errorsSound = false;
        }
        catch (OstrevanException error)
        {
            Console.WriteLine(name + ": " + (int)error.Status + " " + error.Message);
            errorsSound &= error.Message == Native.StatusText(error.Status);
        }
    }

    static bool CheckedErrors(byte[] stream, short[] offsets, float[] scales)
    {
        int n = ChannelCount * FrameCount;
        var input = new short[n];
        var output = new byte[(long)Native.ostrevan_stream_bound(ChannelCount, FrameCount)];
        var values = new double[(ChannelCount + 1) * FrameCount];
        var samples = new short[n];
        UIntPtr size;
        UIntPtr shortLength = Size(stream.Length - 1);
        Report("compress, samples null", Native.ostrevan_compress_checked(ChannelCount, FrameCount, null,
            Size(n), Size(1), Size(ChannelCount), null, Size(0), output, Size(output.Length), out size));
        Report("compress, 0 channels", Native.ostrevan_compress_checked(0, FrameCount, input, Size(n),
            Size(1), Size(ChannelCount), null, Size(0), output, Size(output.Length), out size));
        Report("compress, 32768 frames", Native.ostrevan_compress_checked(ChannelCount, 32768, input,
            Size(n), Size(1), Size(ChannelCount), null, Size(0), output, Size(output.Length), out size));
        Report("compress, strides overlap", Native.ostrevan_compress_checked(ChannelCount, FrameCount,
            input, Size(n), Size(1), Size(1), null, Size(0), output, Size(output.Length), out size));
        Report("compress, samples one short", Native.ostrevan_compress_checked(ChannelCount, FrameCount,
            input, Size(n - 1), Size(1), Size(ChannelCount), null, Size(0), output, Size(output.Length),
            out size));
        Report("compress, stream capacity 16", Native.ostrevan_compress_checked(ChannelCount, FrameCount,
            input, Size(n), Size(1), Size(ChannelCount), null, Size(0), output, Size(16), out size));
        Report("measure, stream one byte short", Native.ostrevan_measure_stream(ChannelCount, FrameCount,
            stream, shortLength, out size));
        Report("values, one value short", Native.ostrevan_decompress_values(ChannelCount, FrameCount,
            stream, Size(stream.Length), scales, Size(ChannelCount), values, Size(values.Length - 1), 1));
        Report("values, scales one short", Native.ostrevan_decompress_values(ChannelCount, FrameCount,
            stream, Size(stream.Length), scales, Size(ChannelCount - 1), values, Size(values.Length), 1));
        Report("values, stream one byte short", Native.ostrevan_decompress_values(ChannelCount, FrameCount,
            stream, shortLength, scales, Size(ChannelCount), values, Size(values.Length), 1));
        Report("samples, offsets one short", Native.ostrevan_decompress_samples(ChannelCount, FrameCount,
            stream, Size(stream.Length), offsets, Size(ChannelCount - 1), samples, Size(n), Size(1),
            Size(ChannelCount)));
        Report("samples, stream one byte short", Native.ostrevan_decompress_samples(ChannelCount,
            FrameCount, stream, shortLength, offsets, Size(ChannelCount), samples, Size(n), Size(1),
            Size(ChannelCount)));
        return errorsSound;
    }
}
