function samples = ostrevan_decompress_samples(stream, channel_count, frame_count, offsets)
%OSTREVAN_DECOMPRESS_SAMPLES Unpack an Ostrevan stream into its samples.
%   SAMPLES = OSTREVAN_DECOMPRESS_SAMPLES(STREAM, CHANNEL_COUNT, FRAME_COUNT,
%   OFFSETS) gives back the int16 matrix, channels by frames, exactly as it
%   went into OSTREVAN_COMPRESS with the same OFFSETS (int16, or []).
%
%   Errors as for OSTREVAN_DECOMPRESS: ostrevan:streamTooShort,
%   ostrevan:countOutOfRange, ostrevan:bufferTooSmall (too few offsets).
%
%   See also OSTREVAN_COMPRESS, OSTREVAN_DECOMPRESS.
samples = ostrevan_mex('decompress_samples', stream, channel_count, frame_count, offsets);
end
