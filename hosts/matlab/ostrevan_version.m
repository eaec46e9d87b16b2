function version = ostrevan_version()
%OSTREVAN_VERSION The loaded Ostrevan library's version, such as '1.0.0'.
version = ostrevan_mex('version');
end
