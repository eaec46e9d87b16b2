% The Octave (or MATLAB) host as a user writes it over hosts/matlab/: packs
% the recording cut block by block through the MEX gateway, decodes every
% stream to values and to samples, writes the three for the comparison with
% the C++ API, and runs the table of errors (tests/hosts/README.md).
%
% usage: octave --no-gui --eval "host_test RECORDING OUTPUT_DIRECTORY"
function host_test(recording, output)
  channel_count = 64;
  frame_count = 160;
  file = fopen(recording, 'r');
  data = fread(file, [channel_count, Inf], 'int16=>int16');  % channels x frames
  fclose(file);
  scales = single((1:channel_count)' / 32);
  streams = fopen(fullfile(output, 'streams.bin'), 'w');
  values_file = fopen(fullfile(output, 'values.bin'), 'w');
  samples_file = fopen(fullfile(output, 'samples.bin'), 'w');
  for block = 1:floor(size(data, 2) / frame_count)
    samples = data(:, (block - 1) * frame_count + (1:frame_count));
    offsets = samples(:, 1);  % the block's first frame
    stream = ostrevan_compress(samples, offsets);
    fwrite(streams, stream, 'uint8');
    [values, magnitude] = ostrevan_decompress(stream, channel_count, frame_count, scales);
    if ~isequal(ostrevan_decompress(stream, channel_count, frame_count, double(scales)), values)
      error('host_test:values', 'the values differ without the magnitude row or with double scales');
    end
    % The decoder's order: channel after channel, then the magnitude row.
    fwrite(values_file, [values; magnitude]', 'double');
    fwrite(samples_file, ostrevan_decompress_samples(stream, channel_count, frame_count, offsets), 'int16');
    if block == 1
      first = struct('samples', samples, 'offsets', offsets, 'stream', stream);
    end
  end
  fclose(streams);
  fclose(values_file);
  fclose(samples_file);
  printf('version %s\n', ostrevan_version());

  % The first block as an EEGLAB structure, through the calls as
  % docs/HOSTS.md prints them: the same results.
  EEG = struct('data', double(first.samples), 'nbchan', channel_count, 'pnts', frame_count);
  stream = ostrevan_compress(int16(EEG.data), int16(EEG.data(:, 1)));
  [values, magnitude] = ostrevan_decompress(stream, EEG.nbchan, EEG.pnts, single(scales));
  samples = ostrevan_decompress_samples(stream, EEG.nbchan, EEG.pnts, int16(EEG.data(:, 1)));
  [first_values, first_magnitude] = ostrevan_decompress(first.stream, channel_count, frame_count, scales);
  if ~isequal(stream, first.stream) || ~isequal(samples, first.samples) || ...
     ~isequal(values, first_values) || ~isequal(magnitude, first_magnitude)
    error('host_test:eeglab', 'the EEGLAB structure gave other results');
  end

  s = first.samples;
  o = first.offsets;
  t = first.stream;
  cases = {
    'compress, 32768 frames',          @() ostrevan_compress(zeros(1, 32768, 'int16'), [])
    'compress, offsets one short',     @() ostrevan_compress(s, o(1:end - 1))
    'compress, double samples',        @() ostrevan_compress(double(s), o)
    'values, 0 channels',              @() ostrevan_decompress(t, 0, frame_count, scales)
    'values, 1.5 frames',              @() ostrevan_decompress(t, channel_count, 1.5, scales)
    'values, scales one short',        @() ostrevan_decompress(t, channel_count, frame_count, scales(1:end - 1))
    'values, stream one byte short',   @() ostrevan_decompress(t(1:end - 1), channel_count, frame_count, scales)
    'samples, offsets one short',      @() ostrevan_decompress_samples(t, channel_count, frame_count, o(1:end - 1))
    'samples, stream one byte short',  @() ostrevan_decompress_samples(t(1:end - 1), channel_count, frame_count, o)
    'samples, empty stream',           @() ostrevan_decompress_samples(uint8([]), channel_count, frame_count, o)
  };
  for c = 1:rows(cases)
    try
      cases{c, 2}();
      printf('%s: accepted\n', cases{c, 1});
    catch failure
      printf('%s: %s (%s)\n', cases{c, 1}, failure.identifier, failure.message);
    end
  end
end
