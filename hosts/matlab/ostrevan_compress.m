function stream = ostrevan_compress(samples, offsets)
%OSTREVAN_COMPRESS Pack a block of 16-bit samples into an Ostrevan stream.
%   STREAM = OSTREVAN_COMPRESS(SAMPLES, OFFSETS) packs SAMPLES, an int16
%   matrix of channels by frames (as EEGLAB holds EEG.data, converted with
%   int16), each channel less its offset in OFFSETS (an int16 vector of one
%   value per channel, or [] for none), and returns the stream as a uint8 row
%   vector. Channels and frames each number 1 to 32767.
%
%   Errors are MATLAB errors with the library's sentence and an identifier
%   such as ostrevan:countOutOfRange or ostrevan:bufferTooSmall (too few
%   offsets).
%
%   Example:
%     samples = int16(EEG.data);                 % channels x frames
%     stream = ostrevan_compress(samples, samples(:, 1));
%
%   See also OSTREVAN_DECOMPRESS, OSTREVAN_DECOMPRESS_SAMPLES.
stream = ostrevan_mex('compress', samples, offsets);
end
