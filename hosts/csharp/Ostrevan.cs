// Ostrevan's C interface for C# hosts: copy this file into the project.
//
// One library name, "libostrevan-1.dll", for every platform:
//   - Windows (32 or 64 bits): libostrevan-1.dll, found beside the program.
//   - .NET 5 and later on Linux: the resolver below loads libostrevan.so.1.
//   - mono: mono has no NativeLibrary; copy ostrevan.config beside the program
//     as <program file name>.config (MyHost.exe.config), whose dllmap names
//     libostrevan.so.1 on every system but Windows.
// The functions are declared with the header's names and arguments, in its
// order: counts, then the input, then the per-channel parameters, then the
// output. Lengths and strides are size_t (UIntPtr); strides count samples.
// Every checked call returns a Status; Check turns one into an exception.
using System;
using System.Runtime.InteropServices;
#if NET
using System.Reflection;
#endif

namespace Ostrevan
{
    public enum Status
    {
        Ok = 0,
        StreamTooShort = 1,
        CountOutOfRange = 2,
        BufferTooSmall = 3,
        NullPointer = 4,
        BadLayout = 5,
    }

    public sealed class OstrevanException : Exception
    {
        public OstrevanException(Status status) : base(Native.StatusText(status)) { Status = status; }
        public Status Status { get; }
    }

    public static class Native
    {
        public const string Library = "libostrevan-1.dll";
        // stdcall on 32-bit Windows, the C convention everywhere else.
        const CallingConvention Call = CallingConvention.Winapi;

#if NET
        // The class's initializer runs before its first call, so before the
        // runtime looks the library up. An assembly has one resolver: a host
        // that sets its own handles Library there instead.
        static Native()
        {
            NativeLibrary.SetDllImportResolver(typeof(Native).Assembly, Resolve);
        }

        static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (name != Library || OperatingSystem.IsWindows()) return IntPtr.Zero;  // the default search
            return NativeLibrary.Load("libostrevan.so.1", assembly, searchPath);
        }
#endif

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        static extern IntPtr ostrevan_status_text(Status status);

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        static extern IntPtr ostrevan_version();

        /// <summary>A sentence for the status ("ok" for Ok).</summary>
        public static string StatusText(Status status) => Marshal.PtrToStringAnsi(ostrevan_status_text(status));

        /// <summary>The loaded library's version, "1.0.0".</summary>
        public static string Version() => Marshal.PtrToStringAnsi(ostrevan_version());

        /// <summary>Throws an OstrevanException for anything but Ok.</summary>
        public static void Check(Status status)
        {
            if (status != Status.Ok) throw new OstrevanException(status);
        }

        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int ostrevan_version_number();

        /// <summary>The largest stream a block of these counts can give; 0 for a count outside 1..32767.</summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern UIntPtr ostrevan_stream_bound(int channelCount, int frameCount);

        /// <summary>
        /// Packs a block; the sample of channel k in frame f is
        /// samples[k * channelStride + f * frameStride]. channelOffsets may be
        /// null with offsetCount 0: every offset is then 0.
        /// </summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern Status ostrevan_compress_checked(int channelCount, int frameCount, short[] samples,
            UIntPtr sampleCount, UIntPtr channelStride, UIntPtr frameStride, short[] channelOffsets,
            UIntPtr offsetCount, [Out] byte[] stream, UIntPtr streamCapacity, out UIntPtr streamSize);

        /// <summary>The bytes a stream's codes occupy, measured without decoding.</summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern Status ostrevan_measure_stream(int channelCount, int frameCount, byte[] stream,
            UIntPtr streamLength, out UIntPtr streamSize);

        /// <summary>
        /// Scaled doubles channel after channel (value of channel k in frame f
        /// at k * frameCount + f), then the magnitude row if magnitudeRow is 1.
        /// </summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern Status ostrevan_decompress_values(int channelCount, int frameCount, byte[] stream,
            UIntPtr streamLength, float[] channelScales, UIntPtr scaleCount, [Out] double[] values,
            UIntPtr valueCount, int magnitudeRow);

        /// <summary>The samples as they went into compress, placed by the strides.</summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern Status ostrevan_decompress_samples(int channelCount, int frameCount, byte[] stream,
            UIntPtr streamLength, short[] channelOffsets, UIntPtr offsetCount, [Out] short[] samples,
            UIntPtr sampleCount, UIntPtr channelStride, UIntPtr frameStride);

        /// <summary>
        /// The plain call: checks nothing. stream holds
        /// stream_bound + 1 bytes; reportedLength is the stream's length plus one.
        /// </summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void ostrevan_compress(int channelCount, int frameCount, out int reportedLength,
            short[] channelOffsets, short[] samples, [Out] byte[] stream);

        /// <summary>The plain call: checks nothing; frames first. Zero the magnitude row first.</summary>
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void ostrevan_decompress(byte[] stream, int frameCount, int channelCount,
            [In, Out] double[] values, float[] channelScales);
    }
}
