function [values, magnitude] = ostrevan_decompress(stream, channel_count, frame_count, scales)
%OSTREVAN_DECOMPRESS Unpack an Ostrevan stream into scaled doubles.
%   VALUES = OSTREVAN_DECOMPRESS(STREAM, CHANNEL_COUNT, FRAME_COUNT, SCALES)
%   unpacks STREAM (uint8) written for these counts and returns VALUES, a
%   double matrix of channels by frames: each channel's samples, less their
%   offsets, times its scale in SCALES (one per channel; single, or double
%   rounded to single as the library takes them).
%
%   [VALUES, MAGNITUDE] = OSTREVAN_DECOMPRESS(...) also returns the magnitude
%   row, 1 by frames: for each frame the square root of the sum over the
%   channels of the squared values. Without the second output it is not
%   computed.
%
%   A stream that ends before the codes of these counts do is an error
%   (ostrevan:streamTooShort), as are counts outside 1 to 32767
%   (ostrevan:countOutOfRange) and too few scales (ostrevan:bufferTooSmall).
%
%   See also OSTREVAN_COMPRESS, OSTREVAN_DECOMPRESS_SAMPLES.
if nargout < 2
  values = ostrevan_mex('decompress', stream, channel_count, frame_count, scales);
else
  [values, magnitude] = ostrevan_mex('decompress', stream, channel_count, frame_count, scales);
end
end
