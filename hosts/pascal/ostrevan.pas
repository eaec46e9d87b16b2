{ Ostrevan's C interface for Delphi and Free Pascal: add this unit to the
  project and put the library beside the program.

  Windows: the checked calls, the version and the plain calls by the header's
  names from libostrevan-1.dll (stdcall on 32 bits); the plain calls also as
  Ostrevan.dll binds them, by their decorated names. Elsewhere (Linux):
  everything from libostrevan.so.1 under the header's names, in the C
  convention.

  The declarations follow the header's order: counts, then the input, then
  the per-channel parameters, then the output. Lengths and strides are size_t
  (NativeUInt); strides count samples. `Packed` is a reserved word, hence
  `Stream`. }
unit ostrevan;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  OstrevanLibrary = 'libostrevan-1.dll';
{$ELSE}
  OstrevanLibrary = 'libostrevan.so.1';
{$ENDIF}

  OSTREVAN_OK = 0;
  OSTREVAN_STREAM_TOO_SHORT = 1;
  OSTREVAN_COUNT_OUT_OF_RANGE = 2;
  OSTREVAN_BUFFER_TOO_SMALL = 3;
  OSTREVAN_NULL_POINTER = 4;
  OSTREVAN_BAD_LAYOUT = 5; { the strides put two samples in one element }

{ A sentence for a status ("ok" for OSTREVAN_OK), never nil. }
function ostrevan_status_text(Status: Integer): PAnsiChar;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;
{ The loaded library's version, '1.0.0', and as a number, 10000. }
function ostrevan_version: PAnsiChar;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;
function ostrevan_version_number: Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;

{ The largest stream a block of these counts can give; 0 for a count
  outside 1..32767. }
function ostrevan_stream_bound(ChannelCount, FrameCount: Integer): NativeUInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;

{ Packs a block: the sample of channel k in frame f is
  Samples[k * ChannelStride + f * FrameStride]. ChannelOffsets may be nil
  with OffsetCount 0: every offset is then 0. }
function ostrevan_compress_checked(ChannelCount, FrameCount: Integer;
  Samples: PSmallInt; SampleCount, ChannelStride, FrameStride: NativeUInt;
  ChannelOffsets: PSmallInt; OffsetCount: NativeUInt;
  Stream: PByte; StreamCapacity: NativeUInt; var StreamSize: NativeUInt): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;

{ The bytes a stream's codes occupy, measured without decoding. }
function ostrevan_measure_stream(ChannelCount, FrameCount: Integer;
  Stream: PByte; StreamLength: NativeUInt; var StreamSize: NativeUInt): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;

{ Scaled doubles channel after channel (channel k, frame f at
  k * FrameCount + f), then the magnitude row when MagnitudeRow is 1. }
function ostrevan_decompress_values(ChannelCount, FrameCount: Integer;
  Stream: PByte; StreamLength: NativeUInt;
  ChannelScales: PSingle; ScaleCount: NativeUInt;
  Values: PDouble; ValueCount: NativeUInt; MagnitudeRow: Integer): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;

{ The samples as they went into compress, placed by the strides. }
function ostrevan_decompress_samples(ChannelCount, FrameCount: Integer;
  Stream: PByte; StreamLength: NativeUInt;
  ChannelOffsets: PSmallInt; OffsetCount: NativeUInt;
  Samples: PSmallInt; SampleCount, ChannelStride, FrameStride: NativeUInt): Integer;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrevanLibrary;

{ The plain calls check nothing. Stream holds ostrevan_stream_bound + 1
  bytes; ReportedLength is the stream's length plus one. Note the counts'
  order: channels first to compress, frames first to decompress; zero the
  magnitude row (the last FrameCount values) before decompressing. }
{$IFDEF MSWINDOWS}
procedure ostrevan_compress(ChannelCount, FrameCount: Integer; var ReportedLength: Integer;
  ChannelOffsets, Samples: PSmallInt; Stream: PByte);
  stdcall; external 'Ostrevan.dll' name '_compress@24';
procedure ostrevan_decompress(Stream: PByte; FrameCount, ChannelCount: Integer;
  Values: PDouble; ChannelScales: PSingle);
  stdcall; external 'Ostrevan.dll' name '_decompress@20';
{$ELSE}
procedure ostrevan_compress(ChannelCount, FrameCount: Integer; var ReportedLength: Integer;
  ChannelOffsets, Samples: PSmallInt; Stream: PByte);
  cdecl; external OstrevanLibrary;
procedure ostrevan_decompress(Stream: PByte; FrameCount, ChannelCount: Integer;
  Values: PDouble; ChannelScales: PSingle);
  cdecl; external OstrevanLibrary;
{$ENDIF}

implementation

end.
