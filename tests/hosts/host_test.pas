{ The Free Pascal host as a user writes it over hosts/pascal/ostrevan.pas:
  packs the recording cut block by block, decodes every stream to values and
  to samples, writes the three for the comparison with the C++ API, and runs
  the table of checked-call errors (tests/hosts/README.md).

  usage: host_test RECORDING OUTPUT_DIRECTORY }
program host_test;

{$MODE DELPHI}

uses
  SysUtils, Classes, ostrevan;

const
  ChannelCount = 64;
  FrameCount = 160;
  SampleCount = ChannelCount * FrameCount;
  ValueCount = (ChannelCount + 1) * FrameCount;

var
  Failed: Boolean = False;

procedure Check(Status: Integer);
begin
  if Status <> OSTREVAN_OK then
    raise Exception.Create(ostrevan_status_text(Status));
end;

procedure Report(const Name: string; Status: Integer);
begin
  WriteLn(Name, ': ', Status, ' ', ostrevan_status_text(Status));
  Failed := Failed or (Status = OSTREVAN_OK);
end;

var
  Recording: TMemoryStream;
  Streams, Values, Samples: TFileStream;
  Input, Offsets, Restored: array of SmallInt;
  Scales: array of Single;
  Decoded: array of Double;
  Stream, FirstStream: array of Byte;
  StreamSize, Size, ShortLength: NativeUInt;
  Block, BlockCount, K: Integer;
begin
  Recording := TMemoryStream.Create;
  Recording.LoadFromFile(ParamStr(1));
  Streams := TFileStream.Create(ParamStr(2) + '/streams.bin', fmCreate);
  Values := TFileStream.Create(ParamStr(2) + '/values.bin', fmCreate);
  Samples := TFileStream.Create(ParamStr(2) + '/samples.bin', fmCreate);
  SetLength(Scales, ChannelCount);
  for K := 0 to ChannelCount - 1 do
    Scales[K] := (K + 1) / 32;
  SetLength(Input, SampleCount);
  SetLength(Offsets, ChannelCount);
  SetLength(Decoded, ValueCount);
  SetLength(Restored, SampleCount);
  BlockCount := Recording.Size div (2 * SampleCount);
  for Block := 0 to BlockCount - 1 do
  begin
    Recording.Position := Int64(Block) * 2 * SampleCount;
    Recording.ReadBuffer(Input[0], 2 * SampleCount);
    Move(Input[0], Offsets[0], 2 * ChannelCount); { the block's first frame }

    SetLength(Stream, ostrevan_stream_bound(ChannelCount, FrameCount));
    Check(ostrevan_compress_checked(ChannelCount, FrameCount, @Input[0], SampleCount, 1, ChannelCount,
      @Offsets[0], ChannelCount, @Stream[0], Length(Stream), StreamSize));
    SetLength(Stream, StreamSize);
    if Block = 0 then
      FirstStream := Copy(Stream);
    Streams.WriteBuffer(Stream[0], StreamSize);

    Check(ostrevan_decompress_values(ChannelCount, FrameCount, @Stream[0], StreamSize, @Scales[0],
      ChannelCount, @Decoded[0], ValueCount, 1));
    Values.WriteBuffer(Decoded[0], 8 * ValueCount);

    Check(ostrevan_decompress_samples(ChannelCount, FrameCount, @Stream[0], StreamSize, @Offsets[0],
      ChannelCount, @Restored[0], SampleCount, 1, ChannelCount));
    Samples.WriteBuffer(Restored[0], 2 * SampleCount);
  end;
  Streams.Free;
  Values.Free;
  Samples.Free;
  WriteLn('version ', ostrevan_version, ' ', ostrevan_version_number);

  { The table of checked-call errors, the first block's stream at hand. }
  SetLength(Stream, ostrevan_stream_bound(ChannelCount, FrameCount));
  ShortLength := Length(FirstStream) - 1;
  Report('compress, samples null', ostrevan_compress_checked(ChannelCount, FrameCount, nil, SampleCount, 1,
    ChannelCount, nil, 0, @Stream[0], Length(Stream), Size));
  Report('compress, 0 channels', ostrevan_compress_checked(0, FrameCount, @Input[0], SampleCount, 1,
    ChannelCount, nil, 0, @Stream[0], Length(Stream), Size));
  Report('compress, 32768 frames', ostrevan_compress_checked(ChannelCount, 32768, @Input[0], SampleCount, 1,
    ChannelCount, nil, 0, @Stream[0], Length(Stream), Size));
  Report('compress, strides overlap', ostrevan_compress_checked(ChannelCount, FrameCount, @Input[0],
    SampleCount, 1, 1, nil, 0, @Stream[0], Length(Stream), Size));
  Report('compress, samples one short', ostrevan_compress_checked(ChannelCount, FrameCount, @Input[0],
    SampleCount - 1, 1, ChannelCount, nil, 0, @Stream[0], Length(Stream), Size));
  Report('compress, stream capacity 16', ostrevan_compress_checked(ChannelCount, FrameCount, @Input[0],
    SampleCount, 1, ChannelCount, nil, 0, @Stream[0], 16, Size));
  Report('measure, stream one byte short', ostrevan_measure_stream(ChannelCount, FrameCount,
    @FirstStream[0], ShortLength, Size));
  Report('values, one value short', ostrevan_decompress_values(ChannelCount, FrameCount, @FirstStream[0],
    Length(FirstStream), @Scales[0], ChannelCount, @Decoded[0], ValueCount - 1, 1));
  Report('values, scales one short', ostrevan_decompress_values(ChannelCount, FrameCount, @FirstStream[0],
    Length(FirstStream), @Scales[0], ChannelCount - 1, @Decoded[0], ValueCount, 1));
  Report('values, stream one byte short', ostrevan_decompress_values(ChannelCount, FrameCount,
    @FirstStream[0], ShortLength, @Scales[0], ChannelCount, @Decoded[0], ValueCount, 1));
  Report('samples, offsets one short', ostrevan_decompress_samples(ChannelCount, FrameCount,
    @FirstStream[0], Length(FirstStream), @Offsets[0], ChannelCount - 1, @Restored[0], SampleCount, 1,
    ChannelCount));
  Report('samples, stream one byte short', ostrevan_decompress_samples(ChannelCount, FrameCount,
    @FirstStream[0], ShortLength, @Offsets[0], ChannelCount, @Restored[0], SampleCount, 1, ChannelCount));
  if Failed then
    Halt(1);
end.
